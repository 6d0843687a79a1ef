/*
 * Wraps a frameless QPlainTextEdit in a rounded field surface, keeps its height matched to its
 * content, and scrolls the enclosing view to it while it has the focus. Every text change refits
 * the height. Cursor moves, focus-in and resizes each restart a zero-delay single-shot timer whose
 * timeout calls keepInSight, so the scroll happens after the pending layout.
 */
#include "BugDetail/PlaceholderTextEditor.h"

#include "MainWindow/KeepInView.h"

#include <QAbstractTextDocumentLayout>
#include <QVBoxLayout>
#include <algorithm>

namespace ostrel {

PlaceholderTextEditor::PlaceholderTextEditor(const QString& placeholder, int minimumHeight,
                                             const Theme& theme, QWidget* parent)
    : Surface(theme.fieldBackground, parent), editor_(new QPlainTextEdit(this)),
      minimumHeight_(minimumHeight) {
    setRoundedOutline(theme.border, 6);
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->setFont(theme.font(TextStyle::body));
    editor_->setPlaceholderText(placeholder);
    editor_->setTabChangesFocus(true);
    QPalette palette = theme.palette();
    // A transparent base lets the surface's field colour show through the editor.
    palette.setColor(QPalette::Base, Qt::transparent);
    editor_->setPalette(palette);
    editor_->viewport()->setAutoFillBackground(false);
    // The editor starts at the minimum height; fitText adjusts it on the first text change or
    // resize.
    editor_->setFixedHeight(minimumHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(editor_);
    // Forwards the editor's signal as this widget's own.
    connect(editor_, &QPlainTextEdit::textChanged, this, &PlaceholderTextEditor::textChanged);
    connect(editor_, &QPlainTextEdit::textChanged, this, &PlaceholderTextEditor::fitText);

    keepInSightSoon_.setSingleShot(true);
    // With interval 0 the timer fires on the next pass of the event loop, and several starts in
    // one pass lead to a single call.
    keepInSightSoon_.setInterval(0);
    connect(&keepInSightSoon_, &QTimer::timeout, this, &PlaceholderTextEditor::keepInSight);
    connect(editor_, &QPlainTextEdit::cursorPositionChanged, &keepInSightSoon_,
            qOverload<>(&QTimer::start));
    // The filter watches the editor for focus-in, which the editor reports through no signal.
    editor_->installEventFilter(this);
}

void PlaceholderTextEditor::resizeEvent(QResizeEvent* event) {
    Surface::resizeEvent(event);
    fitText();
    keepInSightSoon_.start();
}

bool PlaceholderTextEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor_ && event->type() == QEvent::FocusIn) {
        keepInSightSoon_.start();
    }
    return Surface::eventFilter(watched, event);
}

void PlaceholderTextEditor::keepInSight() {
    // Only the focused field scrolls, so resizing an unfocused editor does not move the view.
    if (!editor_->hasFocus()) {
        return;
    }
    // The whole field first: a scroll area brings an editor's caret alone into sight.
    keepInView(*this);
    keepInView(*editor_->viewport(), editor_->cursorRect());
}

void PlaceholderTextEditor::fitText() {
    // The plain-text layout counts its size in lines, wrapped lines included.
    const qreal lines = editor_->document()->documentLayout()->documentSize().height();
    // Example: 4 lines at a line spacing of 17, a document margin of 4 and a frame width of 0 give
    // 4*17 + 8 = 76.
    const int wanted = static_cast<int>(lines * editor_->fontMetrics().lineSpacing() +
                                        2 * editor_->document()->documentMargin()) +
                       2 * editor_->frameWidth();
    // Example: with minimumHeight 140 the height stays between 140 and 420; beyond that the editor
    // scrolls inside itself.
    editor_->setFixedHeight(std::clamp(wanted, minimumHeight_, 3 * minimumHeight_));
}

void PlaceholderTextEditor::setText(const QString& text) {
    // setPlainText resets the cursor and the undo history, so equal text is skipped.
    if (editor_->toPlainText() != text) {
        editor_->setPlainText(text);
    }
}

bool PlaceholderTextEditor::showsPlaceholder() const {
    // One space makes the document non-empty and hides the placeholder.
    return editor_->document()->isEmpty() && !editor_->placeholderText().isEmpty();
}

} // namespace ostrel
