#pragma once

#include <QAbstractNativeEventFilter>
#include <functional>

class QWidget;

namespace ostrel {

// Calls `changed` when the X window manager announces new extents of the frame around the
// top-level `window` (_NET_FRAME_EXTENTS): Qt reads them again, but the window gets no event
// where its frame grows around it and it stays where it is. Nothing off X.
class FrameExtentsWatch final : public QAbstractNativeEventFilter {
public:
    FrameExtentsWatch(const QWidget& window, std::function<void()> changed);
    ~FrameExtentsWatch() override;
    FrameExtentsWatch(const FrameExtentsWatch&) = delete;
    FrameExtentsWatch& operator=(const FrameExtentsWatch&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    const QWidget& window_;
    std::function<void()> changed_;
    unsigned atom_; // the X atom that names the extents; none off X
};

} // namespace ostrel
