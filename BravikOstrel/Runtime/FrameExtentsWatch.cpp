#include "Runtime/FrameExtentsWatch.h"

#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <xcb/xcb.h>

namespace ostrel {
namespace {

// On the program's connection to the X server, which is one for its lifetime.
xcb_atom_t frameExtentsAtom() {
    // The offscreen platform offers the interface too, with no connection.
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) {
        return XCB_ATOM_NONE;
    }
    static const xcb_atom_t atom = [connection = x11->connection()] {
        constexpr char name[] = "_NET_FRAME_EXTENTS";
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
        const xcb_atom_t interned = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return interned;
    }();
    return atom;
}

} // namespace

FrameExtentsWatch::FrameExtentsWatch(const QWidget& window, std::function<void()> changed)
    : window_(window), changed_(std::move(changed)), atom_(frameExtentsAtom()) {
    if (atom_ != XCB_ATOM_NONE) {
        qGuiApp->installNativeEventFilter(this);
    }
}

FrameExtentsWatch::~FrameExtentsWatch() {
    if (atom_ != XCB_ATOM_NONE) {
        qGuiApp->removeNativeEventFilter(this);
    }
}

bool FrameExtentsWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The high bit marks an event that a client sent.
    if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
        const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
        if (property->atom == atom_ && property->window == window_.internalWinId()) {
            changed_();
        }
    }
    return false;
}

} // namespace ostrel
