/*
 * Classifies key combinations against what a focused terminal claims. `terminalKeepsKey` and
 * `menuKeys` both rest on `terminalTakesKey`, so changing it moves both.
 */
#include "Runtime/Shortcuts.h"

namespace ostrel::Shortcuts {

namespace {

bool isLetter(const QKeyCombination& key) {
    // Qt's letter key codes run contiguously from A to Z, whatever the Shift state.
    return key.key() >= Qt::Key_A && key.key() <= Qt::Key_Z;
}

bool isFunctionKey(const QKeyCombination& key) {
    return key.key() >= Qt::Key_F1 && key.key() <= Qt::Key_F35;
}

} // namespace

bool terminalTakesKey(const QKeyCombination& key) {
    // This is an exact comparison, so Ctrl+Shift+W fails it. That leaves the Ctrl+Shift form free
    // for a menu command.
    return isLetter(key) && key.keyboardModifiers() == Qt::ControlModifier;
}

bool terminalKeepsKey(const QKeyCombination& key) {
    // The keypad flag is masked out, so keys from the numeric keypad compare as their plain ones.
    const Qt::KeyboardModifiers modifiers = key.keyboardModifiers() & ~Qt::KeypadModifier;
    const bool altLetter = isLetter(key) && (modifiers == Qt::AltModifier ||
                                             modifiers == (Qt::AltModifier | Qt::ShiftModifier));
    return terminalTakesKey(key) || altLetter || isFunctionKey(key);
}

bool opensContextMenu(const QKeyCombination& key) {
    const Qt::KeyboardModifiers modifiers = key.keyboardModifiers() & ~Qt::KeypadModifier;
    return (key.key() == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
           (key.key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier);
}

QList<QKeySequence> menuKeys(const QKeySequence& shortcut) {
    // A multi-chord sequence, or anything other than Ctrl and a letter, is returned alone. For
    // example, Ctrl+W gives {Ctrl+W, Ctrl+Shift+W}.
    if (shortcut.count() != 1 || !terminalTakesKey(shortcut[0])) {
        return {shortcut};
    }
    return {shortcut, QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier,
                                                   shortcut[0].key()))};
}

} // namespace ostrel::Shortcuts
