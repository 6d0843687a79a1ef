/*
 * Stress tests for TerminalSurface that feed it byte streams full of escape sequences, controls
 * and resizes, both whole and cut into pieces. Each run checks that the cursor stays on the screen
 * after every write, and that every cutting yields the same lines, cursor and replies as the whole
 * stream. run drives one surface through a list of StreamStep values, using a Cutter to split each
 * step's bytes, and records the result in a Shown that operator== compares. hostileCases gives
 * fixed inputs with their own checks, cut at the points cutPoints picks. HostileStream generates
 * seeded random steps and a seeded random Cutter, and both tests name each case through step
 * inside withinWatchdog.
 */
#include "App/Support/Watchdog.h"
#include "TerminalTabs/TerminalSurface.h"

#include <gtest/gtest.h>
#include <optional>
#include <random>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// A step of a stream: bytes from the program, or a resize of the screen.
struct StreamStep {
    std::string bytes;
    int columns = 0; // a resize when above 0
    int rows = 0;
};

// Builds a step with no bytes. Because its column count is positive, run resizes instead of
// feeding; run only looks at columns to tell the two kinds apart.
StreamStep resizeTo(int columns, int rows) {
    return {{}, columns, rows};
}

// What a surface shows and wrote for the program.
struct Shown {
    std::vector<TerminalLine> lines; // the scroll-back, then the screen
    TerminalCursor cursor;
    std::string written;
    // The first time the cursor was off the screen after a write, if it ever was.
    std::optional<std::string> offScreen;

    // Counts back from the end of lines because the scroll-back comes first: with 3 scroll-back
    // lines and 5 screen rows, row 0 is lines[3]. 65535 is only an upper column bound, so the
    // whole row is read.
    std::string text(int row) const {
        return lines[lines.size() - screenRows + static_cast<std::size_t>(row)].text(0, 65535);
    }
    // Set by run after the lines are collected; text indexes out of range if it is called while
    // this is still 0.
    std::size_t screenRows = 0;
};

// Cuts one step's bytes into the pieces fed one by one.
using Cutter = std::function<std::vector<std::string_view>(std::string_view)>;

// The Cutter that leaves every step in one piece; its run is the reference that every cut run must
// match.
std::vector<std::string_view> whole(std::string_view bytes) {
    return {bytes};
}

// Feeds the steps to a new surface, each step's bytes in the pieces that `cut` makes, and
// checks the cursor after every write.
Shown run(int columns, int rows, const std::vector<StreamStep>& steps, const Cutter& cut) {
    Shown shown;
    // Appends everything the surface writes back, so replies produced by separate pieces land in
    // one string, in order.
    TerminalSurface surface(columns, rows,
                            [&](std::string_view bytes) { shown.written.append(bytes); });
    // Keeps only the first off-screen position, together with where it happened, so later writes
    // cannot hide it. The bounds are read afresh on each call because a resize changes them.
    const auto check = [&](const std::string& after) {
        const TerminalCursor cursor = surface.cursor();
        if (!shown.offScreen && (cursor.row < 0 || cursor.row >= surface.rows() ||
                                 cursor.column < 0 || cursor.column >= surface.columns())) {
            shown.offScreen = "cursor " + std::to_string(cursor.row) + "," +
                              std::to_string(cursor.column) + " after " + after;
        }
    };
    for (std::size_t index = 0; index < steps.size(); ++index) {
        const StreamStep& step = steps[index];
        // A positive column count marks a resize step, and its bytes are ignored.
        if (step.columns > 0) {
            surface.resize(step.columns, step.rows);
            check("the resize of step " + std::to_string(index));
            continue;
        }
        // Each piece is fed separately, so any parser state the surface carries between feeds is
        // exercised at every cut.
        for (const std::string_view piece : cut(step.bytes)) {
            surface.feed(piece);
            check("step " + std::to_string(index));
        }
    }
    // Walks from the oldest scroll-back line at -scrollbackCount through the last screen row,
    // which is the order Shown::text counts back through.
    for (int row = -surface.scrollbackCount(); row < surface.rows(); ++row) {
        shown.lines.push_back(surface.line(row));
    }
    shown.screenRows = static_cast<std::size_t>(surface.rows());
    shown.cursor = surface.cursor();
    return shown;
}

// Every step's bytes cut at `at` (when inside them).
Cutter cutAt(std::size_t at) {
    // Makes a single cut. A point of 0, or one at or past the end, leaves the step whole, so a
    // point beyond a short step's length does nothing to that step while still cutting longer
    // ones.
    return [at](std::string_view bytes) -> std::vector<std::string_view> {
        if (at == 0 || at >= bytes.size()) {
            return {bytes};
        }
        return {bytes.substr(0, at), bytes.substr(at)};
    };
}

// Every byte of the steps' bytes to cut at; in the middle of long ones (thousands of bytes of
// one sequence) only some.
std::vector<std::size_t> cutPoints(const std::vector<StreamStep>& steps) {
    // Points range over the longest step because cutAt applies the same point to every step.
    std::size_t longest = 0;
    for (const StreamStep& step : steps) {
        longest = std::max(longest, step.bytes.size());
    }
    constexpr std::size_t edge = 64;
    std::vector<std::size_t> points;
    for (std::size_t at = 1; at < longest; ++at) {
        // Keeps every point within 64 bytes of either end and every 61st point in between. For a
        // 3000-byte step that gives 1 to 63, 2937 to 2999, and the multiples of 61 between them.
        if (at < edge || at + edge > longest || at % 61 == 0) {
            points.push_back(at);
        }
    }
    return points;
}

// Output that hung libvterm, put its cursor off the screen or had it write outside its arrays.
struct Case {
    const char* name;
    int columns;
    int rows;
    std::vector<StreamStep> steps;
    // Checks the Shown of the whole run; the string names the case in failure messages.
    std::function<void(const Shown&, const std::string& where)> expect;
};

std::vector<Case> hostileCases() {
    // Builds a check that the first screen row reads exactly text.
    const auto firstRow = [](std::string text) {
        return [text](const Shown& shown, const std::string& where) {
            EXPECT_EQ(shown.text(0), text) << where;
        };
    };
    // For cases whose only test is that the run returns with the cursor on the screen and matches
    // across cuts.
    const auto nothing = [](const Shown&, const std::string&) {
    };
    std::vector<Case> cases{
        {"a CSI ended by a cut-off UTF-8 character, then a C1 CSI and a repeat",
         20,
         5,
         {{"\x1b[\xc2\x9b"
           "b"}},
         firstRow("b")},
        {"the same with thousands of separators",
         20,
         5,
         {{"\x1b[\xc2\x9b" + std::string(3000, ';') + "m\x1b[2J\x1b[Hx"}},
         firstRow("x")},
        {"a C1 CSI in UTF-8 with thousands of separators",
         20,
         5,
         {{"\xc2\x9b" + std::string(3000, ';') + "m\x1b[2J\x1b[Hx"}},
         firstRow("x")},
        {"an 8-bit CSI with thousands of separators",
         20,
         5,
         {{"\x9b" + std::string(3000, ';') + "m\x1b[2J\x1b[Hx"}},
         firstRow("x")},
        {"a saved cursor restored after the screen shrank, then double width and a tab stop",
         40,
         24,
         {{"\x1b[24;40H\x1b"
           "7\x1b[?1048h"},
          resizeTo(20, 5),
          {"\x1b"
           "8\x1b#6\x1bH\x1b[?1048l\x1b#3\x1bHx\x1b[?1049h\x1b[?1049l\x1b#6\x1bH"}},
         nothing},
        {"a double-width line on a pane of one column",
         40,
         5,
         {{"\x1b#3\x1b#6"},
          resizeTo(1, 5),
          {"\x1b[r\x1bH\x1b#6\x1bHx"},
          resizeTo(40, 5),
          {"\x1b[r\x1bHy"}},
         nothing},
        {"a region below a screen that shrank",
         20,
         24,
         {{"\x1b[10;20r\x1b[?6h\x1b[5;3Hx"}, resizeTo(20, 8), {"\x1b[8;1Hone\n\x1b[S\x1b[Ttwo"}},
         nothing},
        {"margins right of a screen that narrowed",
         40,
         5,
         {{"\x1b[?69h\x1b[30;40s\x1b[?6h\x1b[2;1H"}, resizeTo(20, 5), {"\x1b[@\x1b[P\n\x1b[S"}},
         nothing},
        {"queries for unknown settings, which libvterm answers through a wrong format, between "
         "a glyph at a row's end and a combining mark",
         5,
         5,
         {{"abcde\x1bP$qx\x1b\\\xcc\x81\x1bP$q\x1b\\"}},
         [](const Shown& shown, const std::string& where) {
             // Exactly two identical replies, one per query; the glyph at the row's end and the
             // combining mark between the queries add nothing to what is written.
             EXPECT_EQ(shown.written, "\x1bP0$r\x1b\\\x1bP0$r\x1b\\") << where;
         }},
        {"a query for a known setting",
         20,
         5,
         {{"\x1bP$qr\x1b\\"}},
         [](const Shown& shown, const std::string& where) {
             // The reply carries 1;5, the full height of this 5-row screen.
             EXPECT_EQ(shown.written, "\x1bP1$r1;5r\x1b\\") << where;
         }},
        {"a repeat of a combining mark without its base",
         20,
         5,
         {{"a\r\xcc\x85\x1b[3bx"}},
         firstRow("x")},
        {"a repeat after a screen alignment test",
         20,
         5,
         {{"\x1b#8\x1b[2J\x1b[H\x1b[9b"}},
         firstRow("")},
    };
    // C1 controls in UTF-8 whose lead byte a control, DEL, CAN or a sequence cuts off.
    for (const std::string& between :
         {std::string(1, '\0'), std::string("\x7f"), std::string("\x07"), std::string("\x18"),
          std::string("\x1b[m")}) {
        // Each variant puts one interrupting byte or sequence between the UTF-8 lead byte and the
        // C1 continuation byte. The move to row 1, column 3 must then leave the cursor at 0,2
        // zero-based, whatever the stray bytes did before it.
        cases.push_back({"a cut-off C1 control",
                         20,
                         5,
                         {{"a\xc2" + between +
                           "\x9b"
                           "b\x1bH\x1b[1;3H\x1bH"}},
                         [](const Shown& shown, const std::string& where) {
                             EXPECT_EQ(shown.cursor, (TerminalCursor{0, 2, true})) << where;
                         }});
    }
    return cases;
}

// Random output of every kind, with resizes: text of every width, invalid UTF-8, C0 and C1
// controls in both forms, escape and control sequences with any parameters, strings.
class HostileStream {
public:
    // The seed fixes the whole stream and, through cutter, its cuts, so a failing stream number
    // reproduces the same failure.
    explicit HostileStream(unsigned seed) : random_(seed) {}

    // Starts with one empty byte step and appends each piece to the last step. About one piece in
    // 40 becomes a resize to 1..60 columns by 1..25 rows, followed by a fresh empty step for the
    // bytes that come after it. Steps can therefore stay empty, and pieces counts resizes too.
    std::vector<StreamStep> make(int pieces) {
        std::vector<StreamStep> steps{{}};
        for (int index = 0; index < pieces; ++index) {
            if (below(40) == 0) {
                steps.push_back(resizeTo(1 + below(60), 1 + below(25)));
                steps.push_back({});
            } else {
                steps.back().bytes += piece();
            }
        }
        return steps;
    }

    // One to four cuts at random places of each step's bytes.
    Cutter cutter() {
        // Draws one seed from the stream's generator, then mixes in each step's length. The same
        // step always gets the same cuts, and steps of different lengths usually get different
        // ones.
        const unsigned seed = static_cast<unsigned>(random_());
        return [seed](std::string_view bytes) {
            std::mt19937 random(seed + static_cast<unsigned>(bytes.size()));
            // Both ends are always among the cuts. Duplicate cuts and a cut at 0 yield empty
            // pieces, which are fed too; an empty step yields one empty piece.
            std::vector<std::size_t> cuts{0, bytes.size()};
            const int count = 1 + static_cast<int>(random() % 4);
            for (int index = 0; index < count && !bytes.empty(); ++index) {
                cuts.push_back(random() % bytes.size());
            }
            std::sort(cuts.begin(), cuts.end());
            std::vector<std::string_view> pieces;
            for (std::size_t index = 1; index < cuts.size(); ++index) {
                pieces.push_back(bytes.substr(cuts[index - 1], cuts[index] - cuts[index - 1]));
            }
            return pieces;
        };
    }

private:
    // Returns 0..limit-1 by modulo, so limit must be positive.
    int below(int limit) { return static_cast<int>(random_() % static_cast<unsigned>(limit)); }

    // Picks by index into the list. The list's array lives only until the end of the caller's full
    // expression, so each caller copies the result within that same expression.
    template <typename T> const T& oneOf(std::initializer_list<T> choices) {
        return *(choices.begin() + below(static_cast<int>(choices.size())));
    }

    // Parameter values: empty, 0..2, 0..99, 1000..2099, or up to 12 copies of one digit 1..9,
    // which exceed a 32-bit integer once they reach ten digits.
    std::string number() {
        switch (below(5)) {
        case 0:
            return "";
        case 1:
            return std::to_string(below(3));
        case 2:
            return std::to_string(below(100));
        case 3:
            return std::to_string(1000 + below(1100));
        default:
            return std::string(1 + below(12), static_cast<char>('1' + below(9)));
        }
    }

    std::string parameters() {
        std::string text;
        // One call in four allows up to 39 parameters and the rest up to 4. About one separator in
        // six is a colon.
        const int count = below(4) == 0 ? below(40) : below(5);
        for (int index = 0; index < count; ++index) {
            if (index > 0) {
                text += below(6) == 0 ? ':' : ';';
            }
            text += number();
        }
        return text;
    }

    std::string controlSequence() {
        // The 7-bit introducer gets three of the five choices; the single-byte and UTF-8 encoded
        // 8-bit forms get one each.
        std::string text = oneOf<std::string>({"\x1b[", "\x1b[", "\x1b[", "\x9b", "\xc2\x9b"});
        if (below(4) == 0) {
            // '<' + 0..3 yields one of <, =, > or ? before the parameters.
            text += static_cast<char>('<' + below(4));
        }
        text += parameters();
        if (below(6) == 0) {
            text += oneOf<char>({' ', '$', '"', '\'', '!'});
        }
        const std::string finals = "@ABCDEFGHIJKLMPSTXZ`abcdefghjklmnqrstu}~";
        // One final byte in eight is any byte from 0x40 to 0x7E; the rest come from finals.
        text += below(8) == 0
                    ? static_cast<char>(0x40 + below(63))
                    : finals[static_cast<std::size_t>(below(static_cast<int>(finals.size())))];
        return text;
    }

    std::string piece() {
        // Sixteen equal draws set the weights: control sequences get three, letter runs two, and
        // every other kind one, with default taking only 15.
        switch (below(16)) {
        case 0:
        case 1:
            return std::string(1 + below(12), static_cast<char>('a' + below(26)));
        case 2:
            return oneOf<std::string>(
                {"\xe4\xb8\x96", "\xf0\x9f\x98\x80", "\xc3\xa9", "\xea\xb0\x80"});
        case 3:
            return oneOf<std::string>(
                {"\xcc\x81", "\xcc\x88\xcc\x84", "\xe2\x80\x8b", "e\xcc\x81"});
        case 4: { // bytes of any value
            std::string bytes;
            for (int count = 1 + below(3); count > 0; --count) {
                // Bytes 0x80..0xFF, so lead and continuation bytes turn up in any order.
                bytes += static_cast<char>(0x80 + below(128));
            }
            return bytes;
        }
        case 5: // C1 controls, in UTF-8 or as bytes
            return below(2) == 0 ? std::string("\xc2") + static_cast<char>(0x80 + below(32))
                                 : std::string(1, static_cast<char>(0x80 + below(32)));
        case 6:
            // C0 controls 0..31, including NUL.
            return std::string(1, static_cast<char>(below(32)));
        case 7:
        case 8:
        case 9:
            return controlSequence();
        case 10: { // escape sequences
            std::string text = "\x1b";
            if (below(3) == 0) {
                text += oneOf<char>({'#', '(', ')', ' ', '%'});
            }
            return text + oneOf<char>({'7', '8', '3', '4', '5', '6', '8', 'c', 'D', 'E', 'H',
                                       'M', 'N', 'O', '0', 'B', '=', '>', 'n', 'F', 'G'});
        }
        case 11:
            return oneOf<std::string>({"\x1b"
                                       "7",
                                       "\x1b"
                                       "8",
                                       "\x1b#6", "\x1b#3", "\x1b#8", "\x1b[?1049h", "\x1b[?1049l",
                                       "\x1b[?1048h", "\x1b[?1048l", "\x1b[?6h", "\x1b[?69h",
                                       "\x1b[?7l", "\x1b[4h"});
        case 12:
            return "\x1b[" + number() + "b";
        case 13: // strings, ended or not
            // Each introducer gets a body and a terminator that may be missing or a lone ESC,
            // which leaves the string open into whatever follows.
            return oneOf<std::string>(
                       {"\x1b]0;", "\x1b]8;;", "\x1bP", "\x1bP$q", "\x1b_", "\x1b^"}) +
                   oneOf<std::string>({"m", "x", " q", "title\xc3\xa9", "1;2", ""}) +
                   oneOf<std::string>({"\x1b\\", "\x07", "", "\x1b"});
        case 14:
            // Rows up to 30 and columns up to 70, so positions can lie past the 40 by 12 screen
            // and past any size a resize sets.
            return "\x1b[" + std::to_string(1 + below(30)) + ";" + std::to_string(1 + below(70)) +
                   "H";
        default:
            return oneOf<std::string>({"\r\n", "\n", "\t", "\b", "\x1b[K", "\x1b[2J", "\x1b[3;10r",
                                       "\x1b[r", "\x1b[5;30s"});
        }
    }

    std::mt19937 random_;
};

// Renders steps for failure output. Printable ASCII except the backslash is kept as is, every
// other byte becomes a two-digit \x escape, and resizes appear as [resize CxR].
std::string described(const std::vector<StreamStep>& steps) {
    std::string text;
    for (const StreamStep& step : steps) {
        if (step.columns > 0) {
            text +=
                "[resize " + std::to_string(step.columns) + "x" + std::to_string(step.rows) + "]";
            continue;
        }
        for (const char byte : step.bytes) {
            const auto c = static_cast<unsigned char>(byte);
            if (c >= 0x20 && c < 0x7F && c != '\\') {
                text += byte;
            } else {
                constexpr const char* hex = "0123456789abcdef";
                text += std::string("\\x") + hex[c >> 4] + hex[c & 15];
            }
        }
    }
    return text;
}

// Leaves out offScreen, which each test checks on its own and whose text names the step, and
// screenRows, which both runs reach through the same resizes.
bool operator==(const Shown& left, const Shown& right) {
    return left.lines == right.lines && left.cursor == right.cursor &&
           left.written == right.written;
}

} // namespace

// Each input, whole and cut at every byte (of long ones, at many): libvterm returns, its cursor
// stays on the screen, and every cut shows what the whole shows.
TEST(TerminalSurfaceStreamTest, OutputThatBrokeLibvtermIsHarmlessInAnySplit) {
    withinWatchdog([](const Step& step) {
        for (const Case& c : hostileCases()) {
            step(c.name);
            // Each case runs whole first. It must keep its cursor on the screen and pass its own
            // check, and then it is the reference every cut must equal.
            const Shown expected = run(c.columns, c.rows, c.steps, whole);
            // The message dereferences the optional only when the expectation fails, which is when
            // it holds a value, because gtest builds the message only on failure.
            EXPECT_FALSE(expected.offScreen) << c.name << ": " << *expected.offScreen;
            c.expect(expected, c.name);
            for (const std::size_t at : cutPoints(c.steps)) {
                const std::string where = std::string(c.name) + ", cut at " + std::to_string(at);
                step(where);
                const Shown cut = run(c.columns, c.rows, c.steps, cutAt(at));
                // ASSERT returns from the watchdog lambda, which ends the whole run at the first
                // failing cut.
                ASSERT_FALSE(cut.offScreen) << where << ": " << *cut.offScreen;
                ASSERT_TRUE(cut == expected) << where;
            }
        }
    });
}

// Thousands of random streams, each whole and cut at random places.
TEST(TerminalSurfaceStreamTest, RandomOutputIsHarmlessAndShowsTheSameInAnySplit) {
    constexpr unsigned streams = 2000;
    withinWatchdog([](const Step& step) {
        for (unsigned seed = 1; seed <= streams; ++seed) {
            step("stream " + std::to_string(seed));
            HostileStream maker(seed);
            const std::vector<StreamStep> steps = maker.make(60);
            // Each seed gives 60 pieces on a 40 by 12 screen; the whole run is the reference for
            // the seeded cuts.
            const Shown expected = run(40, 12, steps, whole);
            ASSERT_FALSE(expected.offScreen)
                << "stream " << seed << ": " << *expected.offScreen << "\n"
                << described(steps);
            // cutter draws its seed from the same generator after make, so the cuts also depend
            // only on the stream's seed.
            const Shown cut = run(40, 12, steps, maker.cutter());
            ASSERT_FALSE(cut.offScreen) << "stream " << seed << ": " << *cut.offScreen << "\n"
                                        << described(steps);
            ASSERT_TRUE(cut == expected) << "stream " << seed << "\n" << described(steps);
        }
    });
}
