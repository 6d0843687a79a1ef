/*
 * Two widgets keep the full text apart from what they display. They recompute the shortened
 * display text from the current width at every resize. ElidedLabel shortens in the mode it was
 * given. ElidedPathField shortens in the middle, but shows the whole path while it has focus.
 */
#include "TerminalTabs/ElidedText.h"

#include "MainWindow/PlainText.h"

#include <QFocusEvent>

namespace ostrel {

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), mode_(mode) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setFullText(const QString& text) {
    fullText_ = text;
    // Asks the layout to read sizeHint again, because the preferred width follows the new text.
    updateGeometry();
    elide();
}

QSize ElidedLabel::sizeHint() const {
    return QSize(fontMetrics().horizontalAdvance(fullText_) + 1, fontMetrics().height());
}

QSize ElidedLabel::minimumSizeHint() const {
    // The label can shrink far below its text but keeps room for about two ellipsis widths.
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("…")) * 2, fontMetrics().height());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide() {
    setText(fontMetrics().elidedText(fullText_, mode_, width()));
}

ElidedPathField::ElidedPathField(const QString& path, QWidget* parent)
    : QLineEdit(parent), path_(path) {
    setReadOnly(true);
    setFrame(false);
    PlainText::setToolTip(*this, path, Qt::WhiteSpacePre);
    showElided();
}

QSize ElidedPathField::sizeHint() const {
    const QSize hint = QLineEdit::sizeHint();
    return QSize(fontMetrics().horizontalAdvance(path_) + 8, hint.height());
}

void ElidedPathField::focusInEvent(QFocusEvent* event) {
    // The full path is set before the base handler runs, so focus handling sees the text that can
    // be selected.
    setText(path_);
    QLineEdit::focusInEvent(event);
}

void ElidedPathField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    showElided();
}

void ElidedPathField::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    // While focused the full path is left alone, so resizing does not cut off text being selected.
    if (!hasFocus()) {
        showElided();
    }
}

void ElidedPathField::showElided() {
    // Keeps 8 pixels of the width free, the same 8 that sizeHint adds. The clamp stops widths
    // below 8 from going negative. Moving the cursor to 0 shows the start of the path.
    setText(fontMetrics().elidedText(path_, Qt::ElideMiddle, std::max(0, width() - 8)));
    setCursorPosition(0);
}

} // namespace ostrel
