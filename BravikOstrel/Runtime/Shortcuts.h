#pragma once

#include <QKeySequence>
#include <QList>

// How keyboard shortcuts share the keyboard with the agent's terminal. The text's Command key
// is Ctrl here. While a terminal view has focus it takes every Ctrl+letter key first (its
// ShortcutOverride answers with `terminalKeepsKey`), so control characters reach the agent;
// a menu command whose shortcut would be taken so also answers to its Ctrl+Shift form.
// Ctrl+Tab and Ctrl+Shift+Tab leave the terminal, whose Tab is the agent's.
namespace ostrel::Shortcuts {

// Ctrl and a letter, without Shift, Alt or Meta.
bool terminalTakesKey(const QKeyCombination& key);

// What a focused terminal keeps from every shortcut, so that the agent gets it: the keys of
// `terminalTakesKey`, Alt (or Alt+Shift) and a letter, and the function keys.
bool terminalKeepsKey(const QKeyCombination& key);

// The keys that open the menu of the focused row: the Menu key and Shift+F10.
bool opensContextMenu(const QKeyCombination& key);

// The keys to give a menu command whose shortcut is `shortcut`: the shortcut, and after it
// its Ctrl+Shift form when a focused terminal would take the shortcut itself.
QList<QKeySequence> menuKeys(const QKeySequence& shortcut);

} // namespace ostrel::Shortcuts
