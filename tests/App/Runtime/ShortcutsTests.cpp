/*
 * Checks which key presses a focused terminal keeps for itself and how menu commands get a second
 * shortcut so they still work there.
 */
#include "Runtime/Shortcuts.h"

#include <gtest/gtest.h>

using namespace ostrel;

TEST(Shortcuts, AFocusedTerminalTakesCtrlAndALetterOnly) {
    struct Case {
        QKeyCombination key;
        bool taken;
    };
    // Only Ctrl with a letter and no other modifier is taken; adding Shift or Alt, using a
    // punctuation or digit key, or leaving out Ctrl leaves the key to the window.
    const Case cases[] = {
        {Qt::ControlModifier | Qt::Key_C, true},
        {Qt::ControlModifier | Qt::Key_R, true},
        {Qt::ControlModifier | Qt::Key_A, true},
        {Qt::ControlModifier | Qt::Key_Z, true},
        {Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_R, false},
        {Qt::ControlModifier | Qt::AltModifier | Qt::Key_R, false},
        {Qt::ControlModifier | Qt::Key_Comma, false},
        {Qt::ControlModifier | Qt::Key_1, false},
        {QKeyCombination(Qt::Key_R), false},
        {Qt::AltModifier | Qt::Key_R, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Shortcuts::terminalTakesKey(c.key), c.taken)
            << QKeySequence(c.key).toString().toStdString();
    }
}

TEST(Shortcuts, AMenuCommandATerminalWouldShadowAlsoAnswersToCtrlShift) {
    using Keys = QList<QKeySequence>;
    // Ctrl+R is a key a terminal takes, so it also gets Ctrl+Shift+R; Ctrl+Comma and Ctrl+Shift+N
    // are not terminal keys and keep their single sequence.
    EXPECT_EQ(
        Shortcuts::menuKeys(QKeySequence(Qt::CTRL | Qt::Key_R)),
        (Keys{QKeySequence(Qt::CTRL | Qt::Key_R), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R)}));
    EXPECT_EQ(Shortcuts::menuKeys(QKeySequence(Qt::CTRL | Qt::Key_Comma)),
              (Keys{QKeySequence(Qt::CTRL | Qt::Key_Comma)}));
    EXPECT_EQ(Shortcuts::menuKeys(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)),
              (Keys{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)}));
}
