/*
 * Supplies the shell's small building blocks: a painted surface with an optional rounded outline,
 * a symbol-and-text label, a segmented button picker, and helpers for labels, header bars, boxed
 * fields, bound line edits and margin-free layouts. The pieces compose. headerBar puts a
 * SymbolLabel in a row, fieldBox wraps a field in a Surface, and views build every layout with row
 * and column.
 */
#include "AppShell/ShellWidgets.h"

#include "AppModel/AppModel.h"
#include "Runtime/Icons.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace ostrel {

Surface::Surface(QColor fill, QWidget* parent) : QWidget(parent), fill_(fill) {}

// Once set, the outline stays; nothing here returns the line kind to none. setLineColour changes
// only the colour, so it shows only after this call.
void Surface::setRoundedOutline(QColor colour, qreal radius, bool clipFill) {
    line_ = colour;
    lineKind_ = Line::roundedOutline;
    radius_ = radius;
    clipFill_ = clipFill;
    update();
}

void Surface::setLineColour(QColor colour) {
    line_ = colour;
    update();
}

void Surface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so a 1-pixel pen centred on the edge stays inside the widget. For 100
    // by 40, the outline runs from (0.5, 0.5) to (99.5, 39.5).
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // With clipFill, the fill follows the rounded shape so its corners don't show outside the
    // outline. Otherwise the whole rectangle is filled and the outline is drawn on top.
    if (lineKind_ == Line::roundedOutline && clipFill_) {
        QPainterPath shape;
        shape.addRoundedRect(outline, radius_, radius_);
        painter.fillPath(shape, fill_);
    } else {
        painter.fillRect(rect(), fill_);
    }
    if (lineKind_ == Line::roundedOutline) {
        painter.setPen(QPen(line_, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(outline, radius_, radius_);
    }
}

SymbolLabel::SymbolLabel(std::string_view symbolName, const QString& text, const QFont& font,
                         QColor colour, QWidget* parent)
    : QWidget(parent), symbol_(new QLabel(this)), text_(new QLabel(this)),
      symbolName_(QString::fromUtf8(symbolName.data(), static_cast<qsizetype>(symbolName.size()))),
      colour_(colour) {
    // The symbol sits at the top, so it stays beside the first line when the text wraps; the text
    // takes the remaining width.
    auto* layout = row(this, 6);
    layout->addWidget(symbol_, 0, Qt::AlignTop);
    layout->addWidget(text_, 1);
    // Plain text, so a title containing markup characters shows them literally.
    text_->setTextFormat(Qt::PlainText);
    setText(text);
    text_->setFont(font);
    symbol_->setFont(font);
    setProperty(Icons::symbolNameProperty, symbolName_);
    // Comes after setFont, because paintSymbol sizes the symbol from the text label's font.
    setColour(colour);
}

void SymbolLabel::setText(const QString& text) {
    text_->setText(text);
    // An empty text hides the label, so the layout drops it and its spacing, and only the symbol
    // shows.
    text_->setVisible(!text.isEmpty());
}

void SymbolLabel::setSymbol(std::string_view symbolName) {
    symbolName_ = QString::fromUtf8(symbolName.data(), static_cast<qsizetype>(symbolName.size()));
    setProperty(Icons::symbolNameProperty, symbolName_);
    paintSymbol();
}

void SymbolLabel::setColour(QColor colour) {
    colour_ = colour;
    QPalette palette = text_->palette();
    palette.setColor(QPalette::WindowText, colour);
    text_->setPalette(palette);
    paintSymbol();
}

void SymbolLabel::setWordWrap(bool wrap) {
    text_->setWordWrap(wrap);
    // Said by the label itself too: its layout tells it only while the text shows.
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(wrap);
    setSizePolicy(policy);
}

void SymbolLabel::paintSymbol() {
    // The symbol is a square one text line high. A line height of 16 gives a 16 by 16 pixmap,
    // rendered at the device pixel ratio so it stays sharp on dense screens.
    const int side = QFontMetrics(text_->font()).height();
    symbol_->setPixmap(Icons::icon(symbolName_.toStdString(), colour_)
                           .pixmap(QSize(side, side), devicePixelRatioF()));
    symbol_->setFixedSize(side, side);
}

SegmentedPicker::SegmentedPicker(const Theme& theme,
                                 const std::vector<std::pair<QString, QString>>& segments,
                                 int width, QWidget* parent)
    : QWidget(parent) {
    // The width is fixed, and each button gets stretch 1, so the segments share it equally.
    auto* layout = row(this, 0);
    setFixedWidth(width);
    // One style sheet for every segment: the checked one fills with the accent and takes the
    // background colour for its text.
    const QString style =
        QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; "
                       "padding: 4px 8px; }"
                       "QPushButton:checked { background: %4; color: %5; }")
            .arg(theme.fieldBackground.name(QColor::HexArgb), theme.textPrimary.name(),
                 theme.border.name(QColor::HexArgb), theme.accent.name(), theme.background.name());
    for (const auto& [title, tag] : segments) {
        auto* button = new QPushButton(title, this);
        button->setCheckable(true);
        button->setStyleSheet(style);
        button->setFont(theme.monoCallout);
        // A button's id is its index in tags_, so the chosen signal, selectedTag and
        // setSelectedTag all map ids to tags by index.
        group_.addButton(button, static_cast<int>(tags_.size()));
        tags_.push_back(tag);
        layout->addWidget(button, 1);
    }
    group_.setExclusive(true);
    // idClicked comes only from clicks, not from setChecked, so setSelectedTag never emits chosen.
    connect(&group_, &QButtonGroup::idClicked, this,
            [this](int id) { emit chosen(tags_[static_cast<std::size_t>(id)]); });
}

void SegmentedPicker::setSelectedTag(const std::optional<QString>& tag) {
    // An exclusive group cannot uncheck its last button, so it lets go while it does.
    group_.setExclusive(false);
    for (std::size_t index = 0; index < tags_.size(); ++index) {
        // A nullopt tag, or one no segment carries, leaves every segment unchecked.
        group_.button(static_cast<int>(index))->setChecked(tag && *tag == tags_[index]);
    }
    group_.setExclusive(true);
}

std::optional<QString> SegmentedPicker::selectedTag() const {
    // checkedId is -1 while no button is checked, for example before any tag is set.
    const int id = group_.checkedId();
    if (id < 0) {
        return std::nullopt;
    }
    return tags_[static_cast<std::size_t>(id)];
}

// The first segment with the tag, or nullptr when none has it.
QAbstractButton* SegmentedPicker::segment(const QString& tag) const {
    for (std::size_t index = 0; index < tags_.size(); ++index) {
        if (tags_[index] == tag) {
            return group_.button(static_cast<int>(index));
        }
    }
    return nullptr;
}

QLabel* plainLabel(const QString& text, const QFont& font, QColor colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    setTextColor(*label, colour);
    return label;
}

UnderlinedPanel* headerBar(const Theme& theme, std::string_view symbolName, const QString& title,
                           const std::vector<QWidget*>& trailing) {
    auto* bar = new UnderlinedPanel;
    bar->setColors(theme.panel, theme.border, 1);
    auto* layout = row(bar, 8);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->addWidget(new SymbolLabel(symbolName, title,
                                      theme.monoFont(TextStyle::title3, QFont::DemiBold),
                                      theme.textPrimary, bar));
    layout->addStretch(1);
    for (QWidget* widget : trailing) {
        layout->addWidget(widget);
    }
    return bar;
}

Surface* fieldBox(const Theme& theme, QWidget* field, int padding) {
    return fieldBox(theme, field, padding, theme.panel);
}

Surface* fieldBox(const Theme& theme, QWidget* field, int padding, const QColor& fill) {
    auto* box = new Surface(fill);
    // clipFill stays false, so the fill is rectangular under an outline of radius 6.
    box->setRoundedOutline(theme.border, 6);
    auto* layout = row(box, 6);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->addWidget(field);
    return box;
}

QLineEdit* plainField(const Theme& theme, const QFont& font, const QString& placeholder) {
    auto* field = new QLineEdit;
    field->setFrame(false);
    field->setFont(font);
    field->setPlaceholderText(placeholder);
    // Starts from the theme's palette and replaces only Base, the colour behind the text, so the
    // field blends into the panel-coloured fieldBox.
    QPalette palette = theme.palette();
    palette.setColor(QPalette::Base, theme.panel);
    field->setPalette(palette);
    return field;
}

void bindText(QLineEdit& field, AppModel& model, const std::string& (AppModel::*get)() const,
              void (AppModel::*set)(std::string), void (AppModel::*changed)()) {
    field.setText(QString::fromStdString((model.*get)()));
    // textEdited fires only for user edits, not for setText, so the model-to-field update below
    // never writes back into the model.
    QObject::connect(&field, &QLineEdit::textEdited, &model,
                     [&model, set](const QString& text) { (model.*set)(text.toStdString()); });
    QObject::connect(&model, changed, &field, [&field, &model, get] {
        const QString text = QString::fromStdString((model.*get)());
        // Comparing first keeps the cursor and undo history when the model echoes the text just
        // typed; setText would move the cursor to the end.
        if (field.text() != text) {
            field.setText(text);
        }
    });
}

QHBoxLayout* row(QWidget* owner, int spacing) {
    // Passing the owner installs the layout on it, and the owner takes ownership.
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QBoxLayout* column(QWidget* owner, int spacing) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace ostrel
