/*
 * Builds the header and the empty-section line of a queue panel section. Both are filled with the
 * theme's field background and use the mono caption font in the secondary text colour. The header
 * puts the title at the leading edge and the count at the trailing edge, with a stretch between
 * them; `setCount` only replaces the count's text.
 */
#include "MainWindow/QueueSectionHeader.h"

#include "AppShell/ShellWidgets.h"

#include <QHBoxLayout>
#include <QLabel>

namespace ostrel {
namespace {

void fill(QWidget& widget, const Theme& theme) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, theme.fieldBackground);
    widget.setPalette(palette);
    // Without auto fill the Window colour set above would never be painted behind the widget.
    widget.setAutoFillBackground(true);
}

} // namespace

QueueSectionHeader::QueueSectionHeader(const QString& title, const Theme& theme, QWidget* parent)
    : QWidget(parent) {
    fill(*this, theme);
    QFont titleFont = theme.monoCaption;
    titleFont.setWeight(QFont::DemiBold);
    title_ = plainLabel(title, titleFont, theme.textSecondary, this);
    // The count reads "0" until `setCount` is called.
    count_ = plainLabel(QStringLiteral("0"), theme.monoCaption, theme.textSecondary, this);
    auto* row = new QHBoxLayout(this);
    // The margins are 16 above and 6 below, so the title sits nearer the rows under it than the
    // section before it.
    row->setContentsMargins(14, 16, 14, 6);
    row->addWidget(title_);
    row->addStretch(1);
    row->addWidget(count_);
}

void QueueSectionHeader::setCount(long long count) {
    count_->setText(QString::number(count));
}

QueueSectionEmptyText::QueueSectionEmptyText(const QString& text, const Theme& theme,
                                             QWidget* parent)
    : QWidget(parent), label_(plainLabel(text, theme.monoCaption, theme.textSecondary, this)) {
    fill(*this, theme);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    // A stretch of 1 lets the label take the row's full width.
    row->addWidget(label_, 1);
}

} // namespace ostrel
