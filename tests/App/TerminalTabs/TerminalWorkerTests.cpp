/*
 * Checks TerminalWorker, which parses terminal output away from the GUI thread, against a
 * TerminalSurface fed directly on the test's thread. TakenWorker keeps what a view would keep: the
 * screen copied out by take(), the running count of parsed bytes, the answers and inputs the
 * output produced, and the bells. Tests queue output with feed() and queue work with input(),
 * which runs a function on the worker's surface. Some of these functions block on a promise to
 * hold the worker at a known point. lines() rebuilds scroll-back plus screen so the two sides can
 * be compared line by line.
 */
#include "App/Support/AppTest.h"
#include "Runtime/AbandonedThreads.h"
#include "TerminalTabs/TerminalWorker.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// A worker and the screen taken from it, as the view keeps them.
struct TakenWorker {
    // Takes once at the start so screen holds the worker's size before any test reads it.
    TakenWorker(int columns, int rows) : worker(columns, rows) { takeAll(); }

    // Takes until `bytes` of output have been parsed in all.
    bool takeUntilParsed(std::size_t bytes) {
        return eventually([&] {
            takeAll();
            return parsed >= bytes;
        });
    }
    void takeAll() {
        // take copies the worker's current screen into screen and returns what changed since the
        // last take; the fields here add these up across takes.
        const TerminalChanges changes = worker.take(screen);
        parsed += changes.parsedBytes;
        // Answers, such as the reply to a cursor position request, are kept apart from other input
        // so each can be checked on its own.
        for (const TerminalReply& reply : changes.replies) {
            (reply.kind == TerminalReply::Kind::answer ? answers : inputs) += reply.bytes;
        }
        bells += changes.bell ? 1 : 0;
    }
    // Every line kept, scroll-back first, and the cursor.
    std::vector<TerminalLine> lines() const {
        std::vector<TerminalLine> all;
        const TerminalScrollback::Extent kept = worker.scrollback().extent();
        // The scroll-back must end exactly where the screen's first line starts, or lines were
        // lost or doubled.
        EXPECT_EQ(kept.end, screen.firstLine);
        for (long long number = kept.first; number < kept.end; ++number) {
            all.push_back(*worker.scrollback().line(number));
            // Scroll-back lines may be stored shorter than the screen, so each is padded to its
            // width before it is compared with the lines a surface returns.
            all.back().cells.resize(
                std::max(all.back().cells.size(), static_cast<std::size_t>(screen.columns)));
        }
        all.insert(all.end(), screen.lines.begin(), screen.lines.end());
        return all;
    }

    TerminalWorker worker;
    TerminalScreen screen;
    std::size_t parsed = 0;
    std::string answers;
    std::string inputs;
    int bells = 0;
};

// The same for a surface fed directly.
std::vector<TerminalLine> linesOf(const TerminalSurface& surface) {
    std::vector<TerminalLine> all;
    // Rows below zero are the scroll-back, the oldest at -scrollbackCount.
    for (int row = -surface.scrollbackCount(); row < surface.rows(); ++row) {
        all.push_back(surface.line(row));
    }
    return all;
}

std::string numberedLines(int first, int end) {
    std::string lines;
    for (int index = first; index < end; ++index) {
        lines += "line " + std::to_string(index) + "\r\n";
    }
    return lines;
}

} // namespace

TEST(TerminalWorkerTest, AStreamFedByteByByteReachesTheScreenAsWhenParsedWhole) {
    const struct {
        const char* name;
        std::string stream;
        int bells;
    } cases[] = {
        {"colours, wide and combining characters, answers, scrolling",
         "\x1b[1;32mgreen\x1b[0m \xe4\xb8\x96 e\xcc\x81 \xf0\x9f\x98\x80\r\n"
         "\x1b[6n\x07"
         "\x1b[48;5;236mshaded\x1b[K\x1b[0m\r\n" +
             numberedLines(0, 12) + "\x1b[2;4Hx\x1b[?25l",
         1},
        {"combining characters after the last column, wrapping and not",
         "\x1b[1;20He\xcc\x81\xcc\x82\xcc\x83x\x1b[3;19H\xe4\xb8\x96\xcc\x81\xcc\x82y"
         "\x1b[?7l\x1b[5;20Ho\xcc\x88\xcc\x84z\xcc\x81",
         0},
    };
    for (const auto& c : cases) {
        std::string answer;
        // The reference surface parses the whole stream in one call and collects its answers
        // directly.
        TerminalSurface whole(20, 5, [&](std::string_view bytes) { answer += bytes; });
        whole.feed(c.stream);

        TakenWorker taken(20, 5);
        // One byte per feed splits every escape sequence and every multi-byte UTF-8 character
        // across feeds.
        for (const char byte : c.stream) {
            taken.worker.feed(std::string_view(&byte, 1));
        }
        ASSERT_TRUE(taken.takeUntilParsed(c.stream.size())) << c.name;
        // takeUntilParsed stops at or past the size; equality means no byte was counted twice.
        EXPECT_EQ(taken.parsed, c.stream.size()) << c.name;
        EXPECT_EQ(taken.lines(), linesOf(whole)) << c.name;
        EXPECT_EQ(taken.screen.cursor, whole.cursor()) << c.name;
        EXPECT_EQ(taken.answers, answer) << c.name;
        EXPECT_EQ(taken.bells, c.bells) << c.name;
    }
}

TEST(TerminalWorkerTest, ResizesDuringAFloodKeepEveryLineInOrderWithinTheScrollBackBound) {
    // Three times the scroll-back limit, so the flood overflows the bound. piece is a fifth of
    // that: four pieces go in before the four resizes, and the rest, up to twice half, after them.
    const int half = static_cast<int>(TerminalScrollback::lineLimit) * 3;
    const std::pair<int, int> sizes[] = {{30, 8}, {50, 14}, {20, 3}, {40, 12}};
    const int piece = half / static_cast<int>(std::size(sizes) + 1);
    TakenWorker taken(40, 10);
    int fed = 0;
    for (const auto& [columns, rows] : sizes) {
        // The worker is held between two slices while the next piece of the flood is queued
        // behind the resize, so that the resize comes amid the flood however fast the worker
        // parses, and however late this thread runs on a loaded machine.
        auto release = std::make_shared<std::promise<void>>();
        auto held = std::make_shared<std::atomic<bool>>(false);
        // This work blocks the worker until release, and held tells the test it has started.
        taken.worker.input([released = release->get_future().share(), held](TerminalSurface&) {
            *held = true;
            released.wait();
        });
        // The piece is fed and the resize queued behind it only while the worker is held.
        const bool wasHeld = eventually([&] { return held->load(); });
        taken.worker.feed(numberedLines(fed, fed + piece));
        fed += piece;
        taken.worker.input([columns = columns, rows = rows](TerminalSurface& surface) {
            surface.resize(columns, rows);
        });
        release->set_value();
        ASSERT_TRUE(wasHeld);
        ASSERT_TRUE(eventually([&] {
            taken.takeAll();
            return taken.screen.columns == columns && taken.screen.rows == rows;
        }));
        EXPECT_EQ(taken.screen.lines.size(), static_cast<std::size_t>(rows));
        // Not all of the first half has been parsed yet, so the resize came in the middle of the
        // flood.
        EXPECT_LT(taken.parsed, numberedLines(0, half).size());
    }
    // Neither resizing nor the flood produces input for the program.
    EXPECT_EQ(taken.inputs, "");
    taken.worker.feed(numberedLines(fed, 2 * half));
    ASSERT_TRUE(taken.takeUntilParsed(numberedLines(0, 2 * half).size()));

    // Only lineLimit lines are kept in the scroll-back, whatever was fed.
    EXPECT_EQ(taken.worker.scrollback().extent().count(),
              static_cast<int>(TerminalScrollback::lineLimit));
    // The last size is 40 by 12, and the cursor rests at row 11, column 0, after the final line
    // break.
    EXPECT_EQ(taken.screen.cursor, (TerminalCursor{11, 0, true}));
    const std::vector<TerminalLine> kept = taken.lines();
    const std::size_t last = kept.size() - 2; // the cursor's line is empty
    // Walking up from the last line kept, each line must carry the next lower number, so none was
    // lost or reordered across the resizes.
    for (std::size_t index = 0; index <= last; ++index) {
        ASSERT_EQ(kept[last - index].text(0, 40),
                  "line " + std::to_string(2 * half - 1 - static_cast<int>(index)))
            << index << " lines above the last";
    }
}

// A worker held inside its work, as by libvterm hanging: the GUI thread queues output and input
// and takes the screen without waiting, and the worker's end leaves the thread behind.
TEST(TerminalWorkerTest, TheGuiThreadNeverWaitsForAWorkerThatHangs) {
    auto release = std::make_shared<std::promise<void>>();
    auto held = std::make_shared<std::atomic<int>>(0); // 1 inside, 2 returned
    const int abandonedBefore = AbandonedThreads::count();
    {
        TakenWorker taken(20, 5);
        std::shared_future<void> released = release->get_future().share();
        // The first work blocks the worker until released; held becomes 1 once it is inside.
        taken.worker.input([released, held](TerminalSurface&) {
            *held = 1;
            released.wait();
            *held = 2;
        });
        ASSERT_TRUE(eventually([&] { return *held == 1; }));
        // While it is held, output, resizes and pastes are queued, and every take returns at once.
        for (int index = 0; index < 100; ++index) {
            taken.worker.feed(numberedLines(index, index + 1));
            taken.worker.input([](TerminalSurface& surface) { surface.resize(30, 6); });
            taken.worker.input([](TerminalSurface& surface) { surface.paste("typed"); });
            taken.takeAll();
        }
        // A held worker can parse nothing.
        EXPECT_EQ(taken.parsed, 0U);
    }
    // Ending the worker while its thread hangs leaves that thread behind and counts it once.
    EXPECT_EQ(AbandonedThreads::count(), abandonedBefore + 1);
    // The promise and the flag sit in shared pointers, so the abandoned thread can still reach
    // them after the worker is gone and finish once released.
    release->set_value();
    EXPECT_TRUE(eventually([&] { return *held == 2; }));
}
