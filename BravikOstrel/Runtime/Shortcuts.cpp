#include "Runtime/Shortcuts.h"

namespace ostrel::Shortcuts {

bool terminalTakesKey(const QKeyCombination& key) {
    const bool letter = key.key() >= Qt::Key_A && key.key() <= Qt::Key_Z;
    return letter && key.keyboardModifiers() == Qt::ControlModifier;
}

QList<QKeySequence> menuKeys(const QKeySequence& shortcut) {
    if (shortcut.count() != 1 || !terminalTakesKey(shortcut[0])) {
        return {shortcut};
    }
    return {shortcut, QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier,
                                                   shortcut[0].key()))};
}

} // namespace ostrel::Shortcuts
