#include "Runtime/ScreenFit.h"

#include <QDialog>
#include <QEvent>
#include <QLayout>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace ostrel {

ScreenFit::ScreenFit(QWidget& window, QWidget& content, WindowSizes own)
    : QObject(&window), window_(window), content_(content), own_(own),
      extents_(window, [this] { settleLater(); }) {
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
    const QMargins margins = frameMargins();
    const QSize frame(margins.left() + margins.right(), margins.top() + margins.bottom());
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

QMargins ScreenFit::frameMargins() const {
    // The native window's: the widget keeps a copy that can stay as it was before the window
    // manager had done framing the window.
    const QWindow* native = window_.windowHandle();
    return native ? native->frameMargins() : QMargins();
}

void ScreenFit::fitFrame(const QRect& inside, const QMargins& margins) {
    // The window's minimum follows its content's, cut for the frame just now, before its size.
    if (QLayout* layout = window_.layout()) {
        layout->activate();
    }
    window_.setGeometry(inside.marginsRemoved(margins));
}

void ScreenFit::settleLater() {
    if (!settling_) {
        settling_ = true;
        QMetaObject::invokeMethod(this, &ScreenFit::settle, Qt::QueuedConnection);
    }
}

void ScreenFit::settle() {
    settling_ = false;
    const QScreen* screen = window_.screen();
    const QWindow* native = window_.windowHandle();
    // Only once shown: the window manager frames and places a window before it shows it, and
    // its frame read while it does so may be half made.
    if (!window_.isVisible() || !screen || !native || !native->isExposed()) {
        return;
    }
    followScreen(fitted());
    const QMargins margins = frameMargins();
    const QRect frame = window_.geometry().marginsAdded(margins);
    const QRect available = screen->availableGeometry();
    const FrameFittingStep step = nextFrameFitting(fitting_, frame, margins, available);
    fitting_ = step.fitting;
    if (step.fit) {
        fitFrame(frameWithin(frame, available), margins);
    }
}

bool ScreenFit::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == &window_ && type == QEvent::Show) {
        // Sized again when it first opens: on the screen it opens on, with the bars added since.
        // When it opens again it keeps the sizes that its last frame left it: its new frame is
        // not known yet, and sizes for none would make it taller than the area holds.
        if (!opened_) {
            opened_ = true;
            const WindowSizes sizes = fitted();
            followScreen(sizes);
            window_.resize(sizes.initial);
        }
        fitting_ = {};
        // The window manager frames and moves the native window; a frame that leaves the
        // window where it is reaches only it. A window that opens again may have a new one.
        if (QWindow* native = window_.windowHandle()) {
            native->installEventFilter(this);
        }
        settleLater();
    } else if ((watched == &window_ || watched == window_.windowHandle()) &&
               (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Expose)) {
        settleLater();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ostrel
