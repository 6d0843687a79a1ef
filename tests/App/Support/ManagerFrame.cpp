#include "App/Support/ManagerFrame.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace ostrel::testing {
namespace {

template <typename Reply> std::unique_ptr<Reply, void (*)(void*)> owned(Reply* reply) {
    return {reply, &std::free};
}

} // namespace

std::optional<QRect> managerFrame(const QWidget& window) {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !window.windowHandle()) {
        return std::nullopt;
    }
    xcb_connection_t* connection = x11->connection();
    const auto client = static_cast<xcb_window_t>(window.windowHandle()->winId());
    // The manager's frame is the window's ancestor just below the root.
    xcb_window_t frame = client;
    for (;;) {
        const auto tree =
            owned(xcb_query_tree_reply(connection, xcb_query_tree(connection, frame), nullptr));
        if (!tree) {
            return std::nullopt;
        }
        if (tree->parent == tree->root) {
            break;
        }
        frame = tree->parent;
    }
    const auto geometry =
        owned(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, frame), nullptr));
    if (frame == client || !geometry) {
        return std::nullopt;
    }
    const int border = geometry->border_width;
    return QRect(geometry->x, geometry->y, geometry->width + 2 * border,
                 geometry->height + 2 * border);
}

} // namespace ostrel::testing
