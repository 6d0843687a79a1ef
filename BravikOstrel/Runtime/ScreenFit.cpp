#include "Runtime/ScreenFit.h"

#include <QDialog>
#include <QEvent>
#include <QLayout>
#include <QScreen>
#include <QWidget>

namespace ostrel {

ScreenFit::ScreenFit(QWidget& window, QWidget& content, WindowSizes own)
    : QObject(&window), window_(window), content_(content), own_(own) {
    const WindowSizes sizes = fitted();
    followScreen(sizes);
    window_.resize(sizes.initial);
    window_.installEventFilter(this);
}

void ScreenFit::fitDialog(QDialog& dialog) {
    if (!dialog.findChild<ScreenFit*>(QString(), Qt::FindDirectChildrenOnly)) {
        new ScreenFit(dialog, dialog, {dialog.minimumSize(), dialog.size()});
    }
}

WindowSizes ScreenFit::fitted() const {
    const QScreen* screen = window_.screen();
    if (!screen) {
        return own_;
    }
    // None before the window manager has framed the window.
    const QSize frame = window_.frameGeometry().size() - window_.size();
    // What the window's layout adds to its content's minimum: a menu bar; nothing where the
    // window is its own content.
    const QSize bars =
        &window_ == &content_ ? QSize(0, 0) : window_.minimumSizeHint() - content_.minimumSize();
    return sizesWithin(own_, screen->availableGeometry().size(), frame,
                       bars.expandedTo(QSize(0, 0)));
}

void ScreenFit::followScreen(const WindowSizes& sizes) {
    // Left alone where the screen holds it, so that a dialog's layout goes on setting it.
    if (cut_ || sizes.minimumContent != own_.minimumContent) {
        content_.setMinimumSize(sizes.minimumContent);
        cut_ = sizes.minimumContent != own_.minimumContent;
    }
}

void ScreenFit::fitFrame() {
    const QScreen* screen = window_.screen();
    if (!screen) {
        return;
    }
    const QRect frame = window_.frameGeometry();
    const QRect inside = frameWithin(frame, screen->availableGeometry());
    if (inside == frame) {
        return;
    }
    // The window's minimum follows its content's, cut for the frame just now, before its size.
    if (QLayout* layout = window_.layout()) {
        layout->activate();
    }
    window_.resize(window_.size() - (frame.size() - inside.size()));
    window_.move(inside.topLeft()); // a window's place is its frame's
}

bool ScreenFit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_ && (event->type() == QEvent::Show || event->type() == QEvent::Move)) {
        const WindowSizes sizes = fitted();
        followScreen(sizes);
        // Sized again when it first opens: on the screen it opens on, with the bars added since.
        if (event->type() == QEvent::Show && !opened_) {
            opened_ = true;
            window_.resize(sizes.initial);
        }
        // Fitted once its frame is known, which comes after the first show; never again, so
        // that the user's own moves and sizes stand.
        if (opened_ && !framed_ && window_.frameGeometry() != window_.geometry()) {
            framed_ = true;
            fitFrame();
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ostrel
