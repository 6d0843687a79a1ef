/*
 * Shows an error message of at most three lines beside a warning sign and a dismiss button, over a
 * fixed background with a red bottom line. LineLimitedLabel keeps the full text and shows only
 * what limitedLines fits at its current width. It redoes this on each resize and each new text.
 * The dismiss button's click is forwarded as the banner's dismissed signal.
 */
#include "MainWindow/ErrorBanner.h"

#include "MainWindow/TextLines.h"
#include "Runtime/Icons.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>

namespace ostrel {
namespace {

constexpr int messageLines = 3;

QColor bannerBackground() {
    return QColor::fromRgbF(0.23F, 0.07F, 0.06F);
}

} // namespace

LineLimitedLabel::LineLimitedLabel(int lineLimit, QWidget* parent)
    : QLabel(parent), lineLimit_(lineLimit) {
    // Plain text, so markup in a message shows as typed; selectable, so the message can be copied.
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void LineLimitedLabel::setFullText(const QString& text) {
    fullText_ = text;
    relayout();
    updateGeometry();
}

QSize LineLimitedLabel::sizeHint() const {
    // Measures at most the first 200 characters, so a long message does not ask for a huge width.
    return {fontMetrics().horizontalAdvance(fullText_.left(200)), heightForWidth(width())};
}

QSize LineLimitedLabel::minimumSizeHint() const {
    // At least a few characters and an ellipsis wide, and one line high.
    return {fontMetrics().horizontalAdvance(QStringLiteral("Wxyz…")), fontMetrics().height()};
}

int LineLimitedLabel::heightForWidth(int width) const {
    // The width is clamped to 1, so a zero-width query still measures. Empty text still counts as
    // one line.
    const auto lines = limitedLines(fullText_, font(), std::max(1, width), lineLimit_).size();
    return static_cast<int>(std::max<qsizetype>(1, lines)) * fontMetrics().lineSpacing();
}

void LineLimitedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    relayout();
}

void LineLimitedLabel::relayout() {
    const QString shown =
        limitedLines(fullText_, font(), std::max(1, width()), lineLimit_).join(QLatin1Char('\n'));
    // Set only when the text changes, so a resize that keeps the same lines does not reset the
    // label.
    if (shown != text()) {
        setText(shown);
    }
}

ErrorBanner::ErrorBanner(const Theme& theme, QWidget* parent)
    : QWidget(parent), theme_(theme), message_(new LineLimitedLabel(messageLines, this)),
      dismiss_(new QToolButton(this)) {
    // Fixed vertically: the banner keeps its hinted height instead of stretching.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    const QFont callout = theme.font(TextStyle::callout);
    const int iconSize = QFontMetrics(callout).height();
    auto* sign = new QLabel(this);
    Icons::setSymbol(*sign, "exclamationmark.triangle.fill", theme.textPrimary, iconSize);
    message_->setFont(callout);
    setTextColor(*message_, theme.textPrimary);
    dismiss_->setAutoRaise(true);
    // Takes focus by Tab only, not by click.
    dismiss_->setFocusPolicy(Qt::TabFocus);
    dismiss_->setStyleSheet(QStringLiteral("QToolButton { border: none; }"));
    dismiss_->setIconSize(QSize(iconSize, iconSize));
    dismiss_->setToolTip(QStringLiteral("Dismiss"));
    Icons::setSymbol(*dismiss_, "xmark", theme.textPrimary);
    connect(dismiss_, &QToolButton::clicked, this, &ErrorBanner::dismissed);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 11);
    row->setSpacing(8);
    row->addWidget(sign, 0, Qt::AlignVCenter);
    row->addWidget(message_, 1, Qt::AlignVCenter);
    row->addWidget(dismiss_, 0, Qt::AlignVCenter);
}

void ErrorBanner::setMessage(const QString& message) {
    message_->setFullText(message);
}

void ErrorBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Paints only the fill and a 1-pixel bottom line; the child widgets paint themselves on top.
    painter.fillRect(rect(), bannerBackground());
    painter.fillRect(QRect(0, height() - 1, width(), 1), withOpacity(theme_.systemRed, 0.55));
}

} // namespace ostrel
