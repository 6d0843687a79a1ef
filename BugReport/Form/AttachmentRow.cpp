/*
 * Builds one row of the attachment list from a path alone: an icon drawn for the symbol its
 * extension maps to, the file name cut in the middle when space is short, a size only when the
 * path is a regular file, and a remove button. The row keeps no state beyond its widgets; the
 * button hands the row's path back to the owner's callback, and the owner decides what removal
 * means and rebuilds the list.
 */
#include "Form/AttachmentRow.h"

#include "Form/AttachmentFiles.h"
#include "Form/AttachmentLabels.h"
#include "Form/ReportIcons.h"
#include "Form/ReportStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>

namespace bravik {
namespace {

// A label of plain text that shows its whole text when there is room, and cuts it in the
// middle otherwise.
class MiddleElidedLabel : public QLabel {
public:
    explicit MiddleElidedLabel(QString text) : full_(std::move(text)) {
        setTextFormat(Qt::PlainText);
        setMinimumWidth(40);
        // An ignored horizontal policy lets the layout squeeze the label below its size hint, so a
        // long name is elided instead of widening the row; the minimum of 40 keeps a stub of it
        // visible.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // Converting from plain text makes a name holding "<" or "&" show literally in the
        // rich-text tool tip.
        setToolTip(Qt::convertFromPlainText(full_, Qt::WhiteSpaceNormal));
        setAccessibleDescription(full_); // the name, not the tool tip's markup
    }
    QSize sizeHint() const override {
        // The hint asks for the full name's width, so the layout gives the whole name room
        // whenever it has it.
        return {fontMetrics().horizontalAdvance(full_), QLabel::sizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        // The text is re-elided from the full name on every resize, so widening the row brings
        // back characters cut earlier.
        setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, width()));
        QLabel::resizeEvent(event);
    }

private:
    QString full_;
};

} // namespace

AttachmentRow::AttachmentRow(const QString& path, const ReportPalette& palette,
                             std::function<void(const QString&)> remove, QWidget* parent)
    : QFrame(parent) {
    using ReportStyle::TextStyle;
    setObjectName(QStringLiteral("attachmentRow"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(10);

    const QString symbol = AttachmentLabels::iconName(path);
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("attachmentIcon"));
    icon->setProperty(ReportIcons::symbolNameProperty, symbol);
    // The icon is as tall as a line of the callout font the name uses, so both line up at any font
    // size.
    const int iconSize = QFontMetrics(ReportStyle::font(TextStyle::callout)).height();
    icon->setPixmap(ReportIcons::pixmap(symbol, palette.muted, iconSize, devicePixelRatioF()));
    layout->addWidget(icon);

    auto* name = new MiddleElidedLabel(AttachmentFiles::fileName(path));
    name->setObjectName(QStringLiteral("attachmentName"));
    name->setFont(ReportStyle::font(TextStyle::callout));
    layout->addWidget(name, 1);
    layout->addSpacing(8);

    // A path that is not a regular file, or cannot be read, gets no size label at all.
    const AttachmentFiles::Facts facts = AttachmentFiles::inspect(path);
    if (facts.kind == AttachmentFiles::Kind::regular) {
        auto* size = new QLabel(AttachmentLabels::fileSizeText(facts.size));
        size->setObjectName(QStringLiteral("mutedText"));
        size->setFont(ReportStyle::font(TextStyle::caption));
        layout->addWidget(size);
    }

    auto* removeButton = new QPushButton(QStringLiteral("×"));
    removeButton->setObjectName(QStringLiteral("removeButton"));
    removeButton->setFont(ReportStyle::font(TextStyle::body, QFont::Bold));
    removeButton->setFixedSize(22, 22);
    // Without this, the focused remove button could become the dialog's default and take Return
    // away from sending.
    removeButton->setAutoDefault(false);
    removeButton->setCursor(Qt::PointingHandCursor);
    removeButton->setToolTip(QStringLiteral("Remove"));
    // The path and callback are captured by value, so the lambda stays valid after the
    // constructor's arguments are gone.
    connect(removeButton, &QPushButton::clicked, this, [remove, path] { remove(path); });
    layout->addWidget(removeButton);
}

} // namespace bravik
