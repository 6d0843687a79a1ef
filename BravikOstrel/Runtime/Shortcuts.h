#pragma once

#include <QKeySequence>
#include <QList>

// How keyboard shortcuts share the keyboard with the agent's terminal. The text's Command key
// is Ctrl here. While a terminal view has focus it takes every Ctrl+letter key first (its
// ShortcutOverride answers with `terminalTakesKey`), so control characters reach the agent;
// a menu command whose shortcut would be taken so also answers to its Ctrl+Shift form.
namespace ostrel::Shortcuts {

// Ctrl and a letter, without Shift, Alt or Meta.
bool terminalTakesKey(const QKeyCombination& key);

// The keys to give a menu command whose shortcut is `shortcut`: the shortcut, and after it
// its Ctrl+Shift form when a focused terminal would take the shortcut itself.
QList<QKeySequence> menuKeys(const QKeySequence& shortcut);

} // namespace ostrel::Shortcuts
