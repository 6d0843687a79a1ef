/*
 * Drives a shown TerminalView through Qt events and checks what it sends, copies, reports and
 * paints. The fixture feeds program output with show(), which waits until the view has parsed it.
 * It gathers the bytes the view emits through bytesToSend, and takeSent() hands them back once no
 * input is still pending. Pointer positions come from the view's own cell size, shifted right by
 * the horizontal margin, so a test can aim at a cell by row and column. Each test starts from a
 * fresh, focused view of 40 columns by 10 rows.
 */
#include "App/Support/AppTest.h"
#include "QtSupport/Screens.h"
#include "Runtime/Shortcuts.h"
#include "TerminalTabs/CodexTerminalColors.h"
#include "TerminalTabs/TerminalView.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <cmath>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// A shown view of 40 by 10 cells that collects the bytes it sends.
class TerminalViewTest : public AppTest {
protected:
    TerminalViewTest() {
        // The colour table set here is what the paint tests compare pixels against.
        view.setColors(codexTerminalColors());
        QObject::connect(&view, &TerminalView::bytesToSend,
                         [this](const std::string& bytes) { sent.push_back(bytes); });
        // The size comes from the view's own cell size rather than fixed pixels, so the view holds
        // 40 columns and 10 rows whatever the font metrics are.
        view.resize(sizeFor(40, 10));
        view.show();
        view.setFocus();
        // The column count follows a resize only after the view has laid itself out and reported
        // the new size, which needs turns of the event loop.
        EXPECT_TRUE(eventually([&] { return view.terminalColumns() == 40; }));
    }

    // Width is the cells plus one pixel of slack, truncated, plus the margin on both sides; height
    // has no margin. For a cell 8.4 wide, 40 columns give int(336 + 1) = 337, plus 2 * margin. The
    // slack is under two pixels, so the count stays 40, yet taking 2 pixels off (as the last test
    // does) drops it to 39.
    QSize sizeFor(int columns, int rows) const {
        const QSizeF cell = view.cellSize();
        return QSize(static_cast<int>(cell.width() * columns + 1) + 2 * margin,
                     static_cast<int>(cell.height() * rows + 1));
    }
    // A point in the cell, this far from its top left corner.
    QPoint inCell(int row, int column, QPointF offset) const {
        const QSizeF cell = view.cellSize();
        // Only x is shifted by the margin; row 0 starts at the view's top edge.
        return QPoint(margin + static_cast<int>(column * cell.width() + offset.x()),
                      static_cast<int>(row * cell.height() + offset.y()));
    }
    QPoint cellCenter(int row, int column) const {
        const QSizeF cell = view.cellSize();
        return inCell(row, column, {cell.width() / 2, cell.height() / 2});
    }
    // One pixel in from the cell's left edge, halfway down, so a drag between two such points
    // starts and ends on cell boundaries.
    QPoint cellEdge(int row, int column) const {
        return inCell(row, column, {1, view.cellSize().height() / 2});
    }
    // feed only queues the bytes (the big-batch test shows nothing is parsed inside the call), so
    // this waits until all of it has been parsed.
    void show(const std::string& output) {
        view.feed(output);
        ASSERT_TRUE(eventually([&] { return view.pendingOutputBytes() == 0; }));
    }
    // Waits until the view has passed all queued input on, then returns everything sent so far and
    // empties the record, so the next check starts from nothing.
    std::string takeSent() {
        EXPECT_TRUE(eventually([&] { return view.pendingInputs() == 0; }));
        std::string all;
        for (const auto& bytes : sent) {
            all += bytes;
        }
        sent.clear();
        return all;
    }

    static constexpr int margin = TerminalView::horizontalMargin;
    TerminalView view;
    std::vector<std::string> sent;
};

struct KeyCase {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    QString text;
    std::string bytes;
};

} // namespace

TEST_F(TerminalViewTest, KeyEventsBecomeBytesAndCtrlLettersStayControlCharacters) {
    // Each case pairs the key and the text Qt would deliver with the bytes expected. Backspace
    // sends DEL (0x7f) although its text is 0x08, Shift+Tab and keys without text send escape
    // sequences, Alt puts ESC in front, and a lone Shift sends nothing.
    const std::vector<KeyCase> cases{
        {Qt::Key_A, Qt::NoModifier, "a", "a"},
        {Qt::Key_A, Qt::ShiftModifier, "A", "A"},
        {Qt::Key_Space, Qt::ShiftModifier, " ", " "},
        {Qt::Key_C, Qt::ControlModifier, "\x03", "\x03"},
        {Qt::Key_R, Qt::ControlModifier, "\x12", "\x12"},
        {Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier, "\x04", "\x04"},
        {Qt::Key_B, Qt::AltModifier, "b",
         "\x1b"
         "b"},
        {Qt::Key_Return, Qt::NoModifier, "\r", "\r"},
        {Qt::Key_Enter, Qt::KeypadModifier, "\r", "\r"},
        {Qt::Key_Tab, Qt::NoModifier, "\t", "\t"},
        {Qt::Key_Backtab, Qt::ShiftModifier, "", "\x1b[Z"},
        {Qt::Key_Backspace, Qt::NoModifier, "\x08", "\x7f"},
        {Qt::Key_Escape, Qt::NoModifier, "\x1b", "\x1b"},
        {Qt::Key_Up, Qt::NoModifier, "", "\x1b[A"},
        {Qt::Key_Right, Qt::AltModifier, "", "\x1b[1;3C"},
        {Qt::Key_Delete, Qt::NoModifier, "", "\x1b[3~"},
        {Qt::Key_PageDown, Qt::NoModifier, "", "\x1b[6~"},
        {Qt::Key_F2, Qt::NoModifier, "", "\x1bOQ"},
        {Qt::Key_F12, Qt::NoModifier, "", "\x1b[24~"},
        {Qt::Key_Eacute, Qt::NoModifier, "é", "\xc3\xa9"},
        {Qt::Key_Shift, Qt::ShiftModifier, "", ""},
    };
    for (const KeyCase& c : cases) {
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, c.text);
        QApplication::sendEvent(&view, &press);
        // On failure the message names the key combination.
        EXPECT_EQ(takeSent(), c.bytes)
            << QKeySequence(c.key | c.modifiers).toString().toStdString();
    }
}

TEST_F(TerminalViewTest, TheViewTakesCtrlAndAltLettersAndFunctionKeysBeforeTheWindowsShortcuts) {
    for (const auto& [key, taken] : std::vector<std::pair<QKeyCombination, bool>>{
             {Qt::ControlModifier | Qt::Key_R, true},
             {Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_V, true},
             {Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_C, true},
             {Qt::AltModifier | Qt::Key_F, true},
             {Qt::AltModifier | Qt::ShiftModifier | Qt::Key_F, true},
             {QKeyCombination(Qt::Key_F5), true},
             {Qt::ShiftModifier | Qt::Key_F10, true},
             {Qt::ControlModifier | Qt::Key_Comma, false},
             {Qt::AltModifier | Qt::Key_Comma, false},
             {Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_R, false}}) {
        // Qt sends ShortcutOverride before it matches a shortcut, and accepting it keeps the key
        // for the widget. Ignoring it first makes isAccepted show only the view's choice: Ctrl or
        // Alt with letters, and function keys, are kept, while Ctrl+comma, Alt+comma and
        // Ctrl+Shift+R are left to the window.
        QKeyEvent override(QEvent::ShortcutOverride, key.key(), key.keyboardModifiers());
        override.ignore();
        QApplication::sendEvent(&view, &override);
        EXPECT_EQ(override.isAccepted(), taken) << QKeySequence(key).toString().toStdString();
    }
}

TEST_F(TerminalViewTest, CtrlTabLeavesTheTerminalEitherWayWhileTabStaysTheAgents) {
    // A real window with a line edit on each side, so focus leaving the terminal has somewhere to
    // land in either direction.
    QWidget window;
    auto* before = new QLineEdit(&window);
    auto* terminal = new TerminalView(&window);
    auto* after = new QLineEdit(&window);
    auto* column = new QVBoxLayout(&window);
    column->addWidget(before);
    column->addWidget(terminal);
    column->addWidget(after);
    std::string bytes;
    QObject::connect(terminal, &TerminalView::bytesToSend,
                     [&](const std::string& sent) { bytes += sent; });
    window.show();
    window.activateWindow();
    // Focus changes take effect only in an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Plain Tab and Shift+Tab go to the program. Ctrl+Tab moves focus forward to `after`, and
    // Ctrl+Shift+Tab, under either key code, moves it back to `before`; neither sends anything.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QWidget* focused;
        std::string bytes;
    } cases[] = {
        {Qt::Key_Tab, Qt::NoModifier, terminal, "\t"},
        {Qt::Key_Backtab, Qt::ShiftModifier, terminal, "\x1b[Z"},
        {Qt::Key_Tab, Qt::ControlModifier, after, ""},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, before, ""},
        {Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, before, ""},
    };
    for (const auto& c : cases) {
        // Focus is put back each time because the Ctrl cases move it away.
        terminal->setFocus();
        bytes.clear();
        QTest::keyClick(terminal, c.key, c.modifiers);
        EXPECT_TRUE(eventually([&] { return terminal->pendingInputs() == 0; }));
        const std::string name = QKeySequence(c.key | c.modifiers).toString().toStdString();
        EXPECT_EQ(QApplication::focusWidget(), c.focused) << name;
        EXPECT_EQ(bytes, c.bytes) << name;
    }
}

TEST_F(TerminalViewTest, CtrlShiftVPastesTheClipboardCleanedAndFramedWhenAsked) {
    // The clipboard holds ESC and BEL. The paste drops both but keeps the printable rest and the
    // newline, so the text on its own cannot close a bracketed paste frame.
    QApplication::clipboard()->setText(QString::fromUtf8("echo hi\x1b[201~\x07; ls\n"));
    QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(takeSent(), "echo hi[201~; ls\n");

    // The program turns on bracketed paste (mode 2004); only from then on is the paste wrapped in
    // ESC[200~ and ESC[201~.
    show("\x1b[?2004h");
    QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(takeSent(), "\x1b[200~echo hi[201~; ls\n\x1b[201~");
}

TEST_F(TerminalViewTest, DraggingSelectsAndCtrlShiftCCopiesTheSelection) {
    std::vector<std::string> copied;
    QObject::connect(&view, &TerminalView::copyRequested,
                     [&](const std::string& text) { copied.push_back(text); });
    show("first line\r\nsecond line");
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(copied.empty()); // nothing selected: nothing copied

    // Dragging from the left edge of row 0, column 6 (the 'l' of 'first line') to the same spot on
    // row 1 selects 'line' plus row 1 up to, but not including, column 6, which is 'second'.
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, cellEdge(0, 6));
    QTest::mouseMove(&view, cellEdge(1, 6));
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, cellEdge(1, 6));
    EXPECT_EQ(view.selectedText(), QStringLiteral("line\nsecond"));
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(copied, std::vector<std::string>{"line\nsecond"});
    // Copying goes out through copyRequested, never as bytes to the program.
    EXPECT_TRUE(sent.empty());
}

TEST_F(TerminalViewTest, TheMouseGoesToTheProgramOnlyWhileItAsks) {
    // Until the program asks for it, clicks are not reported.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, cellCenter(2, 3));
    EXPECT_EQ(takeSent(), "");

    // Modes 1000 and 1006 ask for button reports in the SGR form.
    show("\x1b[?1000h\x1b[?1006h");
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, cellCenter(2, 3));
    // Cell (2, 3) is reported as 1-based column then row, 4;3. Button 0 is the left one and 2 the
    // right one; M marks the press and m the release.
    EXPECT_EQ(takeSent(), "\x1b[<0;4;3M\x1b[<0;4;3m");
    QTest::mouseClick(&view, Qt::RightButton, Qt::NoModifier, cellCenter(0, 0));
    EXPECT_EQ(takeSent(), "\x1b[<2;1;1M\x1b[<2;1;1m");
    // Shift keeps the mouse for selecting.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::ShiftModifier, cellCenter(2, 3));
    EXPECT_EQ(takeSent(), "");

    // Turning reporting off in the view wins over the program's request.
    view.setMouseReportingEnabled(false);
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, cellCenter(2, 3));
    EXPECT_EQ(takeSent(), "");
}

TEST_F(TerminalViewTest, CtrlClickReportsTheLinkUnderThePointer) {
    QSignalSpy links(&view, &TerminalView::linkActivated);
    // Column 12 lies inside the URL, which starts at column 5, and the link comes without the
    // parenthesis or the trailing '). '. Column 40 falls in /tmp/x and column 2 in plain text, and
    // the click without Ctrl reports nothing, so only one activation arrives.
    show("see (https://example.com/a?b=1). or /tmp/x");
    QTest::mouseClick(&view, Qt::LeftButton, Qt::ControlModifier, cellCenter(0, 12));
    QTest::mouseClick(&view, Qt::LeftButton, Qt::ControlModifier, cellCenter(0, 40));
    QTest::mouseClick(&view, Qt::LeftButton, Qt::ControlModifier, cellCenter(0, 2));
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, cellCenter(0, 12));
    ASSERT_EQ(links.count(), 1);
    EXPECT_EQ(links[0][0].toString(), QStringLiteral("https://example.com/a?b=1"));
}

TEST_F(TerminalViewTest, TheWheelScrollsTheScrollBackAndTypingReturnsToTheScreen) {
    std::string lines;
    for (int index = 0; index < 30; ++index) {
        lines += "line " + std::to_string(index) + "\r\n";
    }
    show(lines);
    // One notch of the wheel upward (an angle delta of 120) scrolls three lines into the
    // scroll-back.
    QWheelEvent up(cellCenter(1, 1), view.mapToGlobal(cellCenter(1, 1)), QPoint(), QPoint(0, 120),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &up);
    EXPECT_EQ(view.scrollOffset(), 3);
    show("more\r\n"); // new output keeps the shown lines in place
    // One line went into the scroll-back, so the offset grows by one.
    EXPECT_EQ(view.scrollOffset(), 4);

    // A key press jumps back to the live screen and still goes to the program.
    QTest::keyClick(&view, Qt::Key_X);
    EXPECT_EQ(view.scrollOffset(), 0);
    EXPECT_EQ(takeSent(), "x");
}

TEST_F(TerminalViewTest, ABurstOfResizesIsReportedOnceWithTheFinalSize) {
    // Longer than any stall of a loaded machine between two resizes of the burst.
    view.setSizeReportDelay(std::chrono::seconds(1));
    QSignalSpy sizes(&view, &TerminalView::sizeChanged);
    // Twenty resizes, 41 to 60 columns, each followed by one turn of the event loop; each lands
    // well within the delay, so only one report may come, for 60 by 12.
    for (int columns = 41; columns <= 60; ++columns) {
        view.resize(sizeFor(columns, 12));
        QApplication::processEvents();
    }
    ASSERT_TRUE(eventually([&] { return sizes.count() > 0; }));
    ASSERT_EQ(sizes.count(), 1);
    EXPECT_EQ(sizes[0][0].toInt(), 60);
    EXPECT_EQ(sizes[0][1].toInt(), 12);
    EXPECT_EQ(view.terminalColumns(), 60);
}

TEST_F(TerminalViewTest, ABigBatchIsParsedInSlicesWithoutHoldingTheEventLoop) {
    std::string flood;
    // Over 4 MiB of coloured lines, far more than one slice.
    while (flood.size() < 4 * 1024 * 1024) {
        flood += "\x1b[32mgreen text that fills the screen\x1b[0m\r\n";
    }
    view.feed(flood);
    EXPECT_EQ(view.pendingOutputBytes(), flood.size()); // nothing parsed inside the call
    int turns = 0; // of the event loop while the batch is parsed
    EXPECT_TRUE(eventually([&] {
        ++turns;
        return view.pendingOutputBytes() == 0;
    }));
    // More than one turn shows that the loop ran between slices.
    EXPECT_GT(turns, 1);
    // After the last slice, row -1, just above the screen, holds the repeated text without its
    // colour sequences.
    EXPECT_EQ(view.line(-1).text(0, 40), "green text that fills the screen");
}

TEST_F(TerminalViewTest, ThePaintedRowsShowTheColoursTheSelectionAndTheCursor) {
    show("\x1b[1;31mred bold\x1b[0m \x1b[42mgreen ground\x1b[0m \x1b[7mreversed\x1b[0m\r\n"
         "plain \xe4\xb8\x96\xe7\x95\x8c text \x1b[38;2;255;160;0mtrue colour\x1b[0m\r\n> ");
    // Selecting row 1 from column 0 up to column 5 marks 'plain', so the selection colour can be
    // checked at column 2.
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, cellEdge(1, 0));
    QTest::mouseMove(&view, cellEdge(1, 5));
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, cellEdge(1, 5));
    ASSERT_EQ(view.selectedText(), QStringLiteral("plain"));

    const QImage image = view.grab().toImage();
    // A cell's top left corner shows its background.
    const auto groundAt = [&](int row, int column) {
        return image.pixelColor(inCell(row, column, {1, 1}));
    };
    const TerminalColors& colors = view.colors();
    // Column 10 is in 'green ground' (background 42, table entry 2). Column 23 is in 'reversed',
    // so its background is the foreground colour. Row 1, column 7 is in the wide characters after
    // 'plain ', which are not selected.
    EXPECT_EQ(groundAt(0, 10), colors.table[2]);
    EXPECT_EQ(groundAt(0, 23), colors.foreground); // reversed
    EXPECT_EQ(groundAt(1, 2), colors.selectionBackground);
    EXPECT_EQ(groundAt(1, 7), colors.background);
    EXPECT_TRUE(saveScreen(view, QStringLiteral("terminal-view-colours")));
}

TEST_F(TerminalViewTest, TheTextStandsOffTheLeftEdgeByTheMargin) {
    show("\x1b[42mgreen\x1b[0m ground\r\n\x1b[?1000h\x1b[?1006h");
    const QImage image = view.grab().toImage();
    // Just left of the margin is plain background and just right of it the green of the first
    // cell, so the first cell starts at the margin.
    EXPECT_EQ(image.pixelColor(margin - 1, 2), view.colors().background);
    EXPECT_EQ(image.pixelColor(margin + 1, 2), view.colors().table[2]);
    EXPECT_TRUE(saveScreen(view, QStringLiteral("terminal-view-margin")));

    // The cell under the pointer, as mouse reporting names it (columns from 1).
    const int cellWidth = static_cast<int>(std::ceil(view.cellSize().width()));
    // x = 0 lies in the margin and still maps to column 1. cellWidth + 1 is still inside the first
    // cell, because the margin shifts every cell right.
    const struct {
        int x;
        const char* column;
    } cases[] = {
        {0, "1"},
        {margin + 1, "1"},
        {cellWidth + 1, "1"}, // the second cell, were there no margin
        {margin + cellWidth + 1, "2"},
    };
    for (const auto& pointer : cases) {
        QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(pointer.x, 5));
        EXPECT_EQ(takeSent(),
                  std::string("\x1b[<0;") + pointer.column + ";1M\x1b[<0;" + pointer.column + ";1m")
            << "x " << pointer.x;
    }

    // The columns reported for a width are those that fit between the margins.
    view.resize(sizeFor(40, 10) - QSize(2, 0));
    EXPECT_TRUE(eventually([&] { return view.terminalColumns() == 39; }));
}
