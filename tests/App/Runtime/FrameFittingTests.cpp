#include "Runtime/FrameFitting.h"

#include <gtest/gtest.h>
#include <vector>

using namespace ostrel;

// Each case is one opening of a window, seen again and again; the window manager frames it,
// places it, the user moves it.
TEST(FrameFitting, AnOpeningIsFittedOnceFramedUntilItLiesInsideAndAgainWhenItsFrameChanges) {
    const QRect laptop(0, 24, 1366, 744); // a panel above
    const QMargins titled(1, 20, 1, 5);
    const QMargins none;
    const QRect inside(100, 80, 900, 600);
    const QRect above(100, 4, 900, 600);   // its title bar behind the panel
    const QRect taller(100, 24, 900, 769); // sized to the area before it had a frame
    struct Sighting {
        QRect frame;
        QMargins margins;
        bool fit;
    };
    const struct {
        const char* name;
        std::vector<Sighting> seen;
    } cases[] = {
        {"framed inside", {{inside, titled, false}}},
        {"framed late, past the edge", {{inside, none, false}, {taller, titled, true}}},
        {"never framed: no window manager", {{taller, none, false}}},
        {"placed outside before it lay inside",
         {{taller, titled, true}, {above, titled, true}, {inside, titled, false}}},
        {"moved out by the user once it lay inside",
         {{inside, titled, false}, {above, titled, false}}},
        {"a new frame that does not fit",
         {{inside, titled, false}, {taller, QMargins(4, 30, 4, 4), true}}},
        {"kept where it is by the window manager", {{above, titled, true}, {above, titled, false}}},
    };
    for (const auto& c : cases) {
        FrameFitting fitting;
        for (std::size_t index = 0; index < c.seen.size(); ++index) {
            const Sighting& seen = c.seen[index];
            const FrameFittingStep step =
                nextFrameFitting(fitting, seen.frame, seen.margins, laptop);
            EXPECT_EQ(step.fit, seen.fit) << c.name << ", sighting " << index + 1;
            fitting = step.fitting;
        }
    }
}
