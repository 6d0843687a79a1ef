#include "MainWindow/QueueSectionHeader.h"

#include <QHBoxLayout>
#include <QLabel>

namespace ostrel {
namespace {

QLabel* captionLabel(const QString& text, const QFont& font, const Theme& theme, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setTextColor(*label, theme.textSecondary);
    return label;
}

void fill(QWidget& widget, const Theme& theme) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, theme.fieldBackground);
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
}

} // namespace

QueueSectionHeader::QueueSectionHeader(const QString& title, const Theme& theme, QWidget* parent)
    : QWidget(parent) {
    fill(*this, theme);
    QFont titleFont = theme.monoCaption;
    titleFont.setWeight(QFont::DemiBold);
    title_ = captionLabel(title, titleFont, theme, this);
    count_ = captionLabel(QStringLiteral("0"), theme.monoCaption, theme, this);
    auto* row = new QHBoxLayout(this);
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
    : QWidget(parent), label_(captionLabel(text, theme.monoCaption, theme, this)) {
    fill(*this, theme);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->addWidget(label_, 1);
}

} // namespace ostrel
