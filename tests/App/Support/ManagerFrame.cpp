/*
 * Reads and steers how the X window manager handles a top-level window, over the program's own XCB
 * connection taken from Qt's X11 interface. One path walks the window tree up to the frame and
 * reads its geometry, another reads the announced extents, and a third grabs the server. Two more
 * set openbox's undecorated state or ask the manager to remove it. With no X connection or no
 * native window, each one does nothing or returns none.
 */
#include "App/Support/ManagerFrame.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace ostrel::testing {
namespace {

// XCB replies are allocated with malloc and must be released with free; a null reply stays a null
// pointer.
template <typename Reply> std::unique_ptr<Reply, void (*)(void*)> owned(Reply* reply) {
    return {reply, &std::free};
}

xcb_connection_t* programConnection() {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    const auto reply = owned(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_window_t clientOf(const QWidget& window) {
    return window.windowHandle() ? static_cast<xcb_window_t>(window.windowHandle()->winId()) : 0;
}

} // namespace

std::optional<QRect> managerFrame(const QWidget& window) {
    xcb_connection_t* connection = programConnection();
    const xcb_window_t client = clientOf(window);
    if (!connection || !client) {
        return std::nullopt;
    }
    // The manager's frame is the window's ancestor just below the root.
    xcb_window_t frame = client;
    for (;;) {
        const auto tree =
            owned(xcb_query_tree_reply(connection, xcb_query_tree(connection, frame), nullptr));
        if (!tree) {
            return std::nullopt;
        }
        // Stops at the root's child. A window manager reparents the client into its frame, so the
        // loop climbs through any layers of that frame.
        if (tree->parent == tree->root) {
            break;
        }
        frame = tree->parent;
    }
    const auto geometry =
        owned(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, frame), nullptr));
    // An ancestor equal to the client means the client sits directly under the root, so it is not
    // framed yet.
    if (frame == client || !geometry) {
        return std::nullopt;
    }
    const int border = geometry->border_width;
    // Width and height exclude the border, so it is added on both sides: an 800-wide frame with a
    // 1-pixel border spans 802. x and y are relative to the root.
    return QRect(geometry->x, geometry->y, geometry->width + 2 * border,
                 geometry->height + 2 * border);
}

WindowManagerHold::WindowManagerHold() {
    if (xcb_connection_t* connection = programConnection()) {
        xcb_grab_server(connection);
        xcb_flush(connection);
    }
}

WindowManagerHold::~WindowManagerHold() {
    if (xcb_connection_t* connection = programConnection()) {
        xcb_ungrab_server(connection);
        xcb_flush(connection);
    }
}

void frameWithoutTitleBar(const QWidget& window) {
    xcb_connection_t* connection = programConnection();
    if (!connection || !clientOf(window)) {
        return;
    }
    // Added to the states the program asked for; read by the manager as it takes the window on.
    const xcb_atom_t undecorated = atom(connection, "_OB_WM_STATE_UNDECORATED");
    // Appends one 32-bit atom to the window's current state list rather than replacing the list.
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, clientOf(window),
                        atom(connection, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &undecorated);
    xcb_flush(connection);
}

void addTitleBar(const QWidget& window) {
    xcb_connection_t* connection = programConnection();
    if (!connection || !clientOf(window)) {
        return;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    // The request to change a managed window's state goes to the root window.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = clientOf(window);
    message.type = atom(connection, "_NET_WM_STATE");
    message.data.data32[0] = 0; // remove
    message.data.data32[1] = atom(connection, "_OB_WM_STATE_UNDECORATED");
    message.data.data32[3] = 1; // from an application
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}

std::optional<QMargins> managerExtents(const QWidget& window) {
    xcb_connection_t* connection = programConnection();
    if (!connection || !clientOf(window)) {
        return std::nullopt;
    }
    const auto reply = owned(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, clientOf(window), atom(connection, "_NET_FRAME_EXTENTS"),
                         XCB_ATOM_CARDINAL, 0, 4),
        nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 16) {
        return std::nullopt;
    }
    // Left, right, top, bottom.
    const auto* extents = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    // QMargins takes left, top, right, bottom, so the top and right entries swap places.
    return QMargins(int(extents[0]), int(extents[2]), int(extents[1]), int(extents[3]));
}

} // namespace ostrel::testing
