#include "Runtime/PopupPalettes.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QToolTip>
#include <QWidget>

namespace ostrel {
namespace {

// A menu, a combo box's or a completer's list, or a message box: a window of its own that
// opens from another.
bool opensFromAnother(const QWidget& widget) {
    return widget.windowType() == Qt::Popup || qobject_cast<const QMessageBox*>(&widget);
}

// Its parent's window; without a parent (a completer's list), the window the user works in.
const QWidget* openerWindow(const QWidget& popup) {
    if (const QWidget* parent = popup.parentWidget()) {
        return parent->window();
    }
    if (const QWidget* focus = QApplication::focusWidget(); focus && focus->window() != &popup) {
        return focus->window();
    }
    return QApplication::activeWindow();
}

// Only a window's own palette carries over: a widget inside it inherits its colours without
// resolving any of them itself, and setting such a palette on another widget changes nothing.
// A window styled by a style sheet (the report form) draws its own look over the desktop's
// palette; what opens from it keeps the desktop's.
bool paintsWithOwnPalette(const QWidget* window) {
    return window && window->testAttribute(Qt::WA_SetPalette) &&
           !window->testAttribute(Qt::WA_StyleSheet);
}

} // namespace

PopupPalettes::PopupPalettes(QObject* parent)
    : QObject(parent), desktopToolTips_(QToolTip::palette()) {
    qApp->installEventFilter(this);
}

PopupPalettes::~PopupPalettes() {
    qApp->removeEventFilter(this);
    QToolTip::setPalette(desktopToolTips_);
}

bool PopupPalettes::eventFilter(QObject* watched, QEvent* event) {
    if ((event->type() != QEvent::ToolTip && event->type() != QEvent::Show) ||
        !watched->isWidgetType()) {
        return false;
    }
    auto* widget = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::ToolTip) {
        // Before the widget shows its tip; a tip on screen changes with it.
        const QWidget* window = widget->window();
        QToolTip::setPalette(paintsWithOwnPalette(window) ? window->palette() : desktopToolTips_);
        return false;
    }
    if (!opensFromAnother(*widget)) {
        return false;
    }
    const QWidget* opener = openerWindow(*widget);
    if (opener == widget || !paintsWithOwnPalette(opener)) {
        return false;
    }
    widget->setPalette(opener->palette());
    // A combo box's list paints its rows in a menu's colours, the desktop's, unless its view
    // has colours of its own: inherited ones do not count.
    for (QAbstractItemView* list : widget->findChildren<QAbstractItemView*>()) {
        list->setPalette(opener->palette());
    }
    return false;
}

} // namespace ostrel
