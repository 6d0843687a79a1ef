/*
 * Unit tests for TerminalSurface covering keys, mouse and paste turned into bytes for the program,
 * replies to status queries, screen contents and cell attributes, scroll-back, resizes, damage
 * signals, and malformed or repeated input. CapturedSurface wraps a surface whose writer keeps
 * each write as a separate chunk, so tests can check both the bytes and how many writes carried
 * them. screenText flattens the scroll-back, the screen and the cursor into strings, so one
 * comparison covers a whole surface. Tests that loop over many splits run under withinWatchdog and
 * name each split through step.
 */
#include "App/Support/Watchdog.h"
#include "TerminalTabs/TerminalSurface.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// A surface whose writer collects each chunk it is given.
struct CapturedSurface {
    // chunks is declared before surface, so it is constructed first and already exists whenever
    // the surface's writer runs. The writer captures this and stores each write as its own chunk.
    explicit CapturedSurface(int columns = 20, int rows = 5)
        : surface(columns, rows, [this](std::string_view bytes) { chunks.emplace_back(bytes); }) {}

    std::string written() const {
        std::string all;
        for (const auto& chunk : chunks) {
            all += chunk;
        }
        return all;
    }
    // What one input call wrote, the chunks cleared first.
    template <typename Input> std::string after(Input input) {
        chunks.clear();
        input(surface);
        return written();
    }

    std::vector<std::string> chunks;
    TerminalSurface surface;
};

// Every line, scroll-back first, as text, and the cursor.
std::vector<std::string> screenText(const TerminalSurface& surface) {
    std::vector<std::string> lines;
    for (int row = -surface.scrollbackCount(); row < surface.rows(); ++row) {
        // Each line is cut to the current width and compared only as text. The final cursor entry
        // lets one vector comparison check the position as well.
        lines.push_back(surface.line(row).text(0, surface.columns()));
    }
    const auto cursor = surface.cursor();
    lines.push_back("cursor " + std::to_string(cursor.row) + "," + std::to_string(cursor.column));
    return lines;
}

struct KeyCase {
    const char* name;
    std::function<void(TerminalSurface&)> press;
    std::string bytes;
};

} // namespace

TEST(TerminalSurfaceTest, KeysBecomeTheBytesOfAnXtermKeyboard) {
    using S = TerminalSurface;
    const std::vector<KeyCase> cases{
        {"enter", [](S& s) { s.sendKey(TerminalKey::enter, noModifier); }, "\r"},
        {"tab", [](S& s) { s.sendKey(TerminalKey::tab, noModifier); }, "\t"},
        {"shift tab", [](S& s) { s.sendKey(TerminalKey::tab, shiftModifier); }, "\x1b[Z"},
        {"backspace", [](S& s) { s.sendKey(TerminalKey::backspace, noModifier); }, "\x7f"},
        {"escape", [](S& s) { s.sendKey(TerminalKey::escape, noModifier); }, "\x1b"},
        {"up", [](S& s) { s.sendKey(TerminalKey::up, noModifier); }, "\x1b[A"},
        {"ctrl left", [](S& s) { s.sendKey(TerminalKey::left, controlModifier); }, "\x1b[1;5D"},
        {"home", [](S& s) { s.sendKey(TerminalKey::home, noModifier); }, "\x1b[H"},
        {"end", [](S& s) { s.sendKey(TerminalKey::end, noModifier); }, "\x1b[F"},
        {"insert", [](S& s) { s.sendKey(TerminalKey::insert, noModifier); }, "\x1b[2~"},
        {"delete", [](S& s) { s.sendKey(TerminalKey::deleteKey, noModifier); }, "\x1b[3~"},
        {"page up", [](S& s) { s.sendKey(TerminalKey::pageUp, noModifier); }, "\x1b[5~"},
        {"page down", [](S& s) { s.sendKey(TerminalKey::pageDown, noModifier); }, "\x1b[6~"},
        {"F1", [](S& s) { s.sendFunctionKey(1, noModifier); }, "\x1bOP"},
        {"F5", [](S& s) { s.sendFunctionKey(5, noModifier); }, "\x1b[15~"},
        {"letter", [](S& s) { s.sendCharacter(U'a', noModifier); }, "a"},
        {"shifted letter", [](S& s) { s.sendCharacter(U'A', shiftModifier); }, "A"},
        {"ctrl c", [](S& s) { s.sendCharacter(U'c', controlModifier); }, "\x03"},
        {"ctrl r", [](S& s) { s.sendCharacter(U'r', controlModifier); }, "\x12"},
        {"alt as meta", [](S& s) { s.sendCharacter(U'x', altModifier); }, "\x1bx"},
        {"non-ascii", [](S& s) { s.sendCharacter(U'é', noModifier); }, "\xc3\xa9"},
        {"astral", [](S& s) { s.sendCharacter(U'😀', noModifier); }, "\xf0\x9f\x98\x80"},
    };
    for (const KeyCase& c : cases) {
        CapturedSurface captured;
        EXPECT_EQ(captured.after(c.press), c.bytes) << c.name;
        // Exactly one chunk: each key's whole sequence must reach the program in a single write.
        EXPECT_EQ(captured.chunks.size(), 1U) << c.name;
    }

    // In the application cursor mode that full-screen programs set, arrows use SS3.
    CapturedSurface application;
    application.surface.feed("\x1b[?1h");
    EXPECT_EQ(application.after([](S& s) { s.sendKey(TerminalKey::up, noModifier); }), "\x1bOA");
}

TEST(TerminalSurfaceTest, TheMouseIsReportedOnlyWhenTheProgramAsksForIt) {
    CapturedSurface captured;
    // The move goes to row 2, column 4 zero-based. The report gives this as 5;3, column first and
    // both counted from 1.
    const auto click = [](TerminalSurface& s) {
        s.mouseMove(2, 4, noModifier);
        s.mouseButton(1, true, noModifier);
        s.mouseButton(1, false, noModifier);
    };
    EXPECT_FALSE(captured.surface.reportsMouse());
    EXPECT_EQ(captured.after(click), "");

    // 1000 turns on button reports and 1006 selects the SGR encoding used in the expected bytes.
    captured.surface.feed("\x1b[?1000h\x1b[?1006h");
    EXPECT_TRUE(captured.surface.reportsMouse());
    // A press ends in M and a release in m, both reported with button code 0.
    EXPECT_EQ(captured.after(click), "\x1b[<0;5;3M\x1b[<0;5;3m");
    // Button 4 is expected as code 64, at the position of the last move.
    EXPECT_EQ(captured.after([](TerminalSurface& s) { s.mouseButton(4, true, noModifier); }),
              "\x1b[<64;5;3M");

    captured.surface.feed("\x1b[?1000l");
    EXPECT_FALSE(captured.surface.reportsMouse());
}

TEST(TerminalSurfaceTest, APasteIsFramedWhenAskedForAndNothingInsideCanEndTheFrame) {
    // Contains a bracketed-paste end marker and C0 controls inside the pasted text.
    const std::string hostile = "line one\r\nrm -rf /\x1b[201~typed\x03\x07\ttab\x7f";
    // ESC, ETX and BEL are dropped, while CR, LF, tab and DEL pass through. The embedded end
    // marker loses its ESC, so it can no longer close the frame.
    const std::string cleaned = "line one\r\nrm -rf /[201~typed\ttab\x7f";
    const auto pasteIt = [&](TerminalSurface& s) {
        s.paste(hostile);
    };

    CapturedSurface plain;
    EXPECT_EQ(plain.after(pasteIt), cleaned);

    CapturedSurface bracketed;
    bracketed.surface.feed("\x1b[?2004h");
    EXPECT_EQ(bracketed.after(pasteIt), "\x1b[200~" + cleaned + "\x1b[201~");
    // The start marker, the text and the end marker all go out in one write.
    EXPECT_EQ(bracketed.chunks.size(), 1U);
}

TEST(TerminalSurfaceTest, AnswersToTheProgramsQueriesGoToTheWriterInOrder) {
    const std::string invalid = "\x1bP0$r\x1b\\"; // libvterm's answer to an unknown request
    const struct {
        const char* name;
        std::string stream;
        std::string answers;
    } cases[] = {
        {"the cursor's position", "ab\r\ncd\x1b[6n", "\x1b[2;3R"},
        {"settings that libvterm knows", "\x1bP$qr\x1b\\\x1bP$q\"q\x07",
         "\x1bP1$r1;5r\x1b\\\x1bP1$r2\"q\x1b\\"},
        {"other settings, none or over-long, are invalid requests",
         "\x1bP$q\"p\x1b\\\x1bP$q\x1b\\\x1bP$qx\x07\x1bP$q" + std::string(1000, 'm') + "\x1b\\",
         invalid + invalid + invalid + invalid},
        {"among libvterm's answers", "\x1b[5n\x1bP$qx\x1b\\\x1b[6n\x1bP$q\x1b\\",
         "\x1b[0n" + invalid + "\x1b[1;1R" + invalid},
        {"none to a request with parameters or to other device control strings",
         "\x1bP1$qm\x1b\\\x1bP+q544e\x1b\\\x1bPq#0\x1b\\", ""},
    };
    // Each stream is fed in one call to a new surface. written joins every reply, so the order
    // between replies is checked along with their content.
    for (const auto& c : cases) {
        CapturedSurface captured;
        captured.surface.feed(c.stream);
        EXPECT_EQ(captured.written(), c.answers) << c.name;
    }
}

TEST(TerminalSurfaceTest, InputSplitAtEveryByteBoundaryGivesTheSameScreen) {
    // Colours, bold, wide and combining characters, a cursor jump, erasing, wrapping and
    // scrolling past the screen into the scroll-back.
    const std::string stream = "\x1b[1;31mred bold\x1b[0m plain \x1b[38;5;208morange\x1b[39m\r\n"
                               "Gr\xc3\xbc\xc3\x9f"
                               "e \xe4\xb8\x96\xe7\x95\x8c e\xcc\x81 \xf0\x9f\x98\x80\r\n"
                               "\x1b[2;8Hjump\x1b[K\r\n"
                               "a line long enough to wrap around the twenty columns\r\n"
                               "one\r\ntwo\r\nthree\r\nfour\x1b[?25l\x1b[3Dx";
    CapturedSurface whole;
    whole.surface.feed(stream);
    const auto expected = screenText(whole.surface);
    // Makes sure the stream scrolled past 5 rows, so the splits also cover lines entering the
    // scroll-back.
    ASSERT_GT(whole.surface.scrollbackCount(), 0);

    // Every two-piece split, then one feed per byte, must give the same lines and cursor as the
    // single feed.
    for (std::size_t split = 1; split < stream.size(); ++split) {
        CapturedSurface parts;
        parts.surface.feed(std::string_view(stream).substr(0, split));
        parts.surface.feed(std::string_view(stream).substr(split));
        ASSERT_EQ(screenText(parts.surface), expected) << "split at " << split;
    }
    CapturedSurface bytewise;
    for (const char byte : stream) {
        bytewise.surface.feed(std::string_view(&byte, 1));
    }
    EXPECT_EQ(screenText(bytewise.surface), expected);
}

TEST(TerminalSurfaceTest, CellsKeepTheirColoursAttributesAndCharacters) {
    CapturedSurface captured;
    captured.surface.feed("\x1b[31ma\x1b[1mb\x1b[0;38;5;208;48;2;1;2;3mc\x1b[0;4;7md\x1b[0m"
                          "\xe4\xb8\x96"
                          "e\xcc\x81");
    // Row 0 of the screen; this short input fits on it.
    const TerminalLine line = captured.surface.line(0);
    using Kind = TerminalColor::Kind;
    EXPECT_EQ(line.cells[0].foreground, (TerminalColor{Kind::indexed, 1}));
    EXPECT_EQ(line.cells[1].foreground, (TerminalColor{Kind::indexed, 9})); // bold as bright
    EXPECT_EQ(line.cells[1].attributes, TerminalCell::bold);
    EXPECT_EQ(line.cells[2].foreground, (TerminalColor{Kind::indexed, 208}));
    EXPECT_EQ(line.cells[2].background, (TerminalColor{Kind::rgb, 0, 1, 2, 3}));
    EXPECT_EQ(line.cells[3].attributes, TerminalCell::underline | TerminalCell::reverse);
    EXPECT_EQ(line.cells[3].foreground, TerminalColor{});
    // The wide character fills cells 4 and 5. Its second cell has width 0, and text does not
    // repeat it.
    EXPECT_EQ(line.cells[4].width, 2);
    EXPECT_EQ(line.cells[5].width, 0);
    // text joins the cells as UTF-8, and the combining mark stays with its e in cell 6.
    EXPECT_EQ(line.text(0, 20), "abcd\xe4\xb8\x96"
                                "e\xcc\x81");
}

TEST(TerminalSurfaceTest, TheScrollBackKeepsLinesInOrderUpToItsLimit) {
    CapturedSurface captured(10, 3);
    // Records each linesScrolledBack emission with its arguments.
    QSignalSpy scrolled(&captured.surface, &TerminalSurface::linesScrolledBack);
    std::string lines;
    for (int index = 0; index < 12; ++index) {
        lines += "line " + std::to_string(index) + "\r\n";
    }
    captured.surface.feed(lines);
    EXPECT_EQ(captured.surface.scrollbackCount(), 10);
    EXPECT_EQ(captured.surface.line(-10).text(0, 10), "line 0");
    EXPECT_EQ(captured.surface.line(-1).text(0, 10), "line 9");
    EXPECT_EQ(captured.surface.line(0).text(0, 10), "line 10");
    ASSERT_EQ(scrolled.count(), 1);
    EXPECT_EQ(scrolled[0][0].toInt(), 10);

    std::string flood;
    // Feeding more lines than the limit leaves exactly scrollbackLineLimit lines, with the oldest
    // ones gone.
    for (std::size_t index = 0; index < TerminalSurface::scrollbackLineLimit + 50; ++index) {
        flood += "x\r\n";
    }
    captured.surface.feed(flood);
    EXPECT_EQ(captured.surface.scrollbackCount(),
              static_cast<int>(TerminalSurface::scrollbackLineLimit));
}

TEST(TerminalSurfaceTest, BadInputNeverBreaksTheSurfaceAndSizesAreHeld) {
    CapturedSurface captured;
    QSignalSpy bells(&captured.surface, &TerminalSurface::bell);
    // The explicit length keeps the embedded NUL, which the const char* constructor would stop at:
    // invalid UTF-8 followed by a NUL.
    captured.surface.feed(std::string("\xff\xfe\xc3\x28 nul\0nul", 13));
    captured.surface.feed("\x1b]0;" + std::string(1 << 20, 'x'));        // an OSC that never ends
    // The leading BEL ends the OSC left open by the previous feed rather than ringing, which is
    // why only one bell is counted.
    captured.surface.feed("\x07\x1b[" + std::string(100000, '1') + "m"); // an endless parameter
    captured.surface.feed("\x1b[" + std::string(50000, ';') + "H\x1bP" + std::string(70000, 'q'));
    // ESC c resets the surface, so only the text after it stays on row 0; the BEL at the end is
    // the single bell expected.
    captured.surface.feed("\x1b\\\x1b"
                          "cafter reset\x07");
    EXPECT_EQ(bells.count(), 1);
    EXPECT_EQ(captured.surface.line(0).text(0, 20), "after reset");

    // C1 controls written in UTF-8 draw nothing and leave the cursor alone: libvterm moved it
    // left of the first column, where a tab stop set wrote before its array.
    CapturedSurface controls;
    controls.surface.feed("\xc2\x85\xc2\x9b"
                          "a\xc2");
    // The continuation byte of the UTF-8 C1 control arrives in a second feed, so the control is
    // split across calls.
    controls.surface.feed("\x85"
                          "b\x1bH");
    EXPECT_EQ(controls.surface.line(0).text(0, 20), "ab");
    EXPECT_EQ(controls.surface.cursor(), (TerminalCursor{0, 2, true}));

    // Each tuple holds the requested columns and rows, then the size the surface keeps. Sizes
    // below 1 become 1, and columns stop at 65535. 65535 × 15 = 983025 and 120 × 8333 = 999960
    // cells; one more row would pass 1000000 in both.
    const std::vector<std::tuple<int, int, int, int>> sizes{
        {0, 0, 1, 1},
        {-5, 3, 1, 3},
        {70000, 40, 65535, 15}, // a screen too wide for the cell budget loses rows
        {120, 70000, 120, 8333},
        {120, 40, 120, 40},
    };
    for (const auto& [columns, rows, heldColumns, heldRows] : sizes) {
        captured.surface.resize(columns, rows);
        EXPECT_EQ(captured.surface.columns(), heldColumns) << columns << "x" << rows;
        EXPECT_EQ(captured.surface.rows(), heldRows) << columns << "x" << rows;
        // A feed after each resize shows that the surface still takes output at that size.
        captured.surface.feed("still working\r\n");
    }
}

TEST(TerminalSurfaceTest, DamageNamesTheChangedRowsOncePerFeed) {
    CapturedSurface captured;
    QSignalSpy damaged(&captured.surface, &TerminalSurface::damaged);
    // Writes land on zero-based rows 2 and 3. The test only requires that the single signal's
    // first argument is at most 2 and its second at least 4.
    captured.surface.feed("\x1b[3;1Hthird\x1b[4;1Hfourth");
    ASSERT_EQ(damaged.count(), 1);
    EXPECT_LE(damaged[0][0].toInt(), 2);
    EXPECT_GE(damaged[0][1].toInt(), 4);
}

// libvterm 0.1.4 repeats its last glyph until the cursor has moved far enough, for ever when
// that glyph has no width: a repeat is written out as the character it repeats, and dropped
// unless that is one ASCII character, the last one printed. Each case is fed whole and split at
// every byte, then shows that a repeat after a letter still repeats.
TEST(TerminalSurfaceTest, ARepeatRepeatsOnlyAnAsciiCharacterAndNeverHangs) {
    struct Case {
        const char* name;
        std::string stream;
        std::string text; // the first row
    };
    // What the alignment test leaves in a 20-column row, used to build an expected text.
    const std::string aligned(20, 'E');
    const std::vector<Case> cases{
        {"a letter", "ab\x1b[3b", "abbbb"},
        {"nothing written yet", "\x1b[3bx", "x"},
        {"a combining mark without its base: no width", "a\r\xcc\x85\x1b[3bx", "x"},
        {"a wide character", "\xe4\xb8\x96\x1b[2b", "\xe4\xb8\x96"},
        {"a letter with a combining mark", "e\xcc\x81\x1b[2b", "e\xcc\x81"},
        {"a C1 control written in UTF-8, which is dropped", "\xc2\x85\x1b[3b", ""},
        {"a window title ended by BEL", "\x1b]0;codex\x07\x1b[3b", ""},
        {"a window title ended by ESC \\", "\x1b]2;codex\x1b\\\x1b[3b", ""},
        {"a DCS string", "\x1bPqabc\x1b\\\x1b[3b", ""},
        {"character set designations", "\x1b(B\x1b)0\x1b[3b", ""},
        {"a screen alignment test, whose glyphs are not libvterm's last", "\x1b#8\x1b[3b\x1b[2J",
         ""},
        {"a letter before a screen alignment test", "a\x1b#8\x1b[3b", "Eaaa" + aligned.substr(4)},
        {"ESC and a byte of 0x80 or more, which ends the sequence", "\x1b\xfa[3b", "[3b"},
        {"a control inside the sequence", "\x1b]0;t\x07\x1b[3\rb", ""},
        {"a letter before a reset, which keeps it",
         "a\x1b"
         "c\x1b[3b",
         "aaa"},
        {"a letter before a control, which keeps it", "a\r\x1b[3b", "aaa"},
    };
    // After each case, a cleared screen, a Z and a repeat of 2 must give ZZZ, so nothing a case
    // leaves behind stops later repeats.
    const std::string letterRepeated = "\x1b[2J\x1b[HZ\x1b[2b";
    withinWatchdog([&](const Step& step) {
        for (const Case& c : cases) {
            // Splits run from 0 to the full length inclusive, so an empty first feed and an empty
            // second feed are both covered.
            for (std::size_t split = 0; split <= c.stream.size(); ++split) {
                step(std::string(c.name) + ", split at " + std::to_string(split));
                CapturedSurface captured;
                captured.surface.feed(std::string_view(c.stream).substr(0, split));
                captured.surface.feed(std::string_view(c.stream).substr(split));
                ASSERT_EQ(captured.surface.line(0).text(0, 20), c.text)
                    << c.name << ", split at " << split;
                captured.surface.feed(letterRepeated);
                ASSERT_EQ(captured.surface.line(0).text(0, 20), "ZZZ")
                    << c.name << ", split at " << split;
            }
        }
    });
}

TEST(TerminalSurfaceTest, ScrollsInsertsAndErasesMoveTheRightCells) {
    struct Case {
        const char* name;
        std::string stream;
        std::vector<std::string> lines; // scroll-back, screen, cursor
    };
    // Expected lines list the scroll-back first, so any entries beyond the five screen rows and
    // the cursor are lines that went to the scroll-back.
    const std::vector<Case> cases{
        {"a region below the top scrolls without feeding the scroll-back",
         "top\r\n\x1b[2;4r\x1b[2;1Hone\r\ntwo\r\nthree\r\nfour\x1b[r\x1b[5;1Hbottom",
         {"top", "two", "three", "four", "bottom", "cursor 4,6"}},
        {"a region at the top feeds it",
         "\x1b[1;3rone\r\ntwo\r\nthree\r\nfour\x1b[r",
         {"one", "two", "three", "four", "", "", "cursor 0,0"}},
        {"the alternate screen never feeds it and leaves the main screen as it was",
         "main\x1b[?1049h" + std::string(10, '\n') + "alt\x1b[?1049l",
         {"main", "", "", "", "", "cursor 0,4"}},
        {"inserted and deleted characters carry their combining marks",
         "ae\xcc\x81z\x1b[1;2H\x1b[2@\x1b[1P",
         {"a e\xcc\x81z", "", "", "", "", "cursor 0,1"}},
        {"a wide character that does not fit wraps",
         "\x1b[1;20H\xe4\xb8\x96",
         {"", "\xe4\xb8\x96", "", "", "", "cursor 1,2"}},
        {"a narrow character over the right half of a wide one leaves it one cell wide",
         "\xe4\xb8\x96\xe7\x95\x8c\x1b[1;2Hx",
         {"\xe4\xb8\x96x\xe7\x95\x8c", "", "", "", "", "cursor 0,2"}},
        {"a wide character over the left half of another leaves its right half blank",
         "a\xf0\x9f\x98\x80"
         "b\r\xf0\x9f\x98\x80",
         {"\xf0\x9f\x98\x80 b", "", "", "", "", "cursor 0,2"}},
        {"so does a narrow one",
         "\xf0\x9f\x98\x80"
         "b\rx",
         {"x b", "", "", "", "", "cursor 0,1"}},
        {"so does deleting the left half",
         "a\xf0\x9f\x98\x80"
         "b\x1b[1;2H\x1b[P",
         {"a b", "", "", "", "", "cursor 0,1"}},
        {"rows that would fall off a shrinking screen go to the scroll-back and come back",
         "one\r\ntwo\r\nthree\r\nfour\x1b[8;3t",
         {"one", "two", "three", "four", "", "cursor 3,4"}},
    };
    for (const Case& c : cases) {
        CapturedSurface captured;
        captured.surface.feed(c.stream);
        // Only this case resizes. Shrinking to 2 rows must push two rows into the scroll-back, and
        // growing back to 5 must bring them back to the screen.
        if (std::string(c.name).starts_with("rows that")) {
            captured.surface.resize(20, 2);
            EXPECT_EQ(captured.surface.scrollbackCount(), 2) << c.name;
            captured.surface.resize(20, 5);
        }
        EXPECT_EQ(screenText(captured.surface), c.lines) << c.name;
    }
}

// libvterm 0.1.4 keeps a scroll region's top when the screen shrinks below it, and its next
// scroll of that region moved line information by a negative size (heap corruption).
TEST(TerminalSurfaceTest, TheMarginsAreResetWhenTheScreenLosesRows) {
    const std::vector<std::string> pushed(6, ""); // the rows above the cursor's, as it shrank
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
        {"\n", {"", ".", "", "", "", "", "", "one", "   two"}},     // a line feed at the bottom
        {"\x1b[S", {"", ".", "", "", "", "", "", "one", "   two"}}, // scroll up
        {"\x1b[T", {".", "", "", "", "", "", "", "   two"}},        // scroll down
    };
    for (const auto& [scroll, lines] : cases) {
        // With 24 rows, a region from row 10 to 20 and origin mode, the cursor's 5;3 lands inside
        // the region. The resize to 8 rows then leaves the region's top below the screen.
        CapturedSurface captured(20, 24);
        // A region of rows 10 to 20, and the origin mode, which places the cursor in it.
        captured.surface.feed("\x1b[10;20r\x1b[?6h\x1b[5;3Hx");
        captured.surface.resize(20, 8);
        // After the shrink the cursor is expected on the bottom row, at column 3 after the x.
        EXPECT_EQ(captured.surface.cursor(), (TerminalCursor{7, 3, true})) << scroll;
        captured.surface.feed("\x1b[8;1Hone" + scroll + "two\x1b[1;1H.");
        std::vector<std::string> expected = pushed;
        // The six blank pushed rows come first, then each case's lines. The two cases with a
        // leading extra "" scroll one more row into the scroll-back: 6 + 9 lines against 8 screen
        // rows.
        expected.insert(expected.end(), lines.begin(), lines.end());
        expected.push_back("cursor 0,1");
        EXPECT_EQ(screenText(captured.surface), expected) << scroll;
    }
}

TEST(TerminalSurfaceTest, ErasedAndScrolledInCellsTakeTheBackgroundColour) {
    CapturedSurface captured(10, 3);
    // On 3 rows, the third CRLF pushes the coloured row into the scroll-back and scrolls in a new
    // row while the pen is still blue, before the reset.
    captured.surface.feed("\x1b[44mtext\x1b[K\r\n\r\n\r\n\x1b[0m");
    using Kind = TerminalColor::Kind;
    const TerminalColor blue{Kind::indexed, 4};
    // The erased row keeps its coloured blanks in the scroll-back: they are not trailing space.
    const TerminalLine pushed = captured.surface.line(-1);
    ASSERT_EQ(pushed.cells.size(), 10U);
    EXPECT_EQ(pushed.cells[9].background, blue);
    EXPECT_EQ(pushed.text(0, 10), "text");
    EXPECT_EQ(captured.surface.line(2).cells[0].background, blue); // scrolled in under the pen
}

TEST(TerminalSurfaceTest, ErasesSpareGuardedCellsAndNarrowAWideCharacterTheyCut) {
    struct Case {
        const char* name;
        std::string stream;
        std::string text;
        int column; // a cell whose width is checked
        int width;
    };
    const std::vector<Case> cases{
        {"a selective erase spares the guarded characters",
         "\x1b[1\"qkeep\x1b[0\"q gone\x1b[1;1H\x1b[?K", "keep", 0, 1},
        {"an erase of a wide character's right half", "\xe4\xb8\x96\xe7\x95\x8c\x1b[1;2H\x1b[X",
         "\xe4\xb8\x96 \xe7\x95\x8c", 0, 1},
        {"an erase of a wide character's left half", "\xe4\xb8\x96\xe7\x95\x8c\x1b[1;1H\x1b[X",
         "  \xe7\x95\x8c", 0, 1},
        {"an erase to the line's end from a wide character's right half",
         "a\xe4\xb8\x96\xe7\x95\x8c\x1b[1;3H\x1b[K", "a\xe4\xb8\x96", 1, 1},
    };
    for (const Case& c : cases) {
        CapturedSurface captured;
        captured.surface.feed(c.stream);
        const TerminalLine line = captured.surface.line(0);
        EXPECT_EQ(line.text(0, 20), c.text) << c.name;
        // Checks one cell's width; where a wide character was cut, its remaining half is expected
        // to be one cell wide.
        EXPECT_EQ(line.cells[static_cast<std::size_t>(c.column)].width, c.width) << c.name;
    }
}
