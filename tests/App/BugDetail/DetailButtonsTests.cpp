/*
 * Checks that a bordered detail button keeps its symbol and title apart. The button is shown at
 * its size hint, grabbed to an image, and scanned for runs of columns with ink. There must be at
 * least two runs, and at least six blank columns between the first and the second. The shot is
 * then saved.
 */
#include "BugDetail/DetailButtons.h"
#include "QtSupport/Screens.h"

#include <QImage>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// The runs of columns, inside the bezel, that hold a pixel clearly lighter than the bezel
// beside it in the same row (the symbol's and the title's ink): [first, last] pairs.
std::vector<std::pair<int, int>> inkRuns(const QImage& image) {
    // Only the middle half of the rows is scanned. Each row's bezel lightness is read at column 3,
    // and columns within 4 pixels of either edge are skipped, so the bezel's own border never
    // counts as ink.
    std::vector<bool> inked(static_cast<std::size_t>(image.width()), false);
    for (int y = image.height() / 4; y < image.height() * 3 / 4; ++y) {
        const int bezel = image.pixelColor(3, y).lightness();
        for (int x = 4; x < image.width() - 4; ++x) {
            if (image.pixelColor(x, y).lightness() > bezel + 60) {
                inked[static_cast<std::size_t>(x)] = true;
            }
        }
    }
    std::vector<std::pair<int, int>> runs;
    for (int x = 0; x < image.width(); ++x) {
        if (!inked[static_cast<std::size_t>(x)]) {
            continue;
        }
        // A column joins the last run only when it directly follows it. For example, inked columns
        // 10, 11, 12 and 20 give the runs [10, 12] and [20, 20].
        if (!runs.empty() && runs.back().second == x - 1) {
            runs.back().second = x;
        } else {
            runs.emplace_back(x, x);
        }
    }
    return runs;
}

} // namespace

TEST(DetailButtons, TheSymbolStandsApartFromTheTitle) {
    const Theme& theme = Theme::standard();
    QWidget host;
    host.setPalette(theme.palette());
    QPushButton* button = DetailButtons::bordered(theme, "arrow.clockwise",
                                                  QStringLiteral("Resume Session"), {}, &host);
    button->resize(button->sizeHint());
    host.resize(button->size());
    host.show();
    const std::vector<std::pair<int, int>> runs = inkRuns(button->grab().toImage());
    ASSERT_GE(runs.size(), 2U) << "a symbol and a title";
    // The blank columns lie strictly between the two runs. With runs [10, 12] and [20, 25], the
    // gap is 20 - 12 - 1 = 7.
    EXPECT_GE(runs[1].first - runs[0].second - 1, 6) << "the blank between symbol and title";
    EXPECT_TRUE(saveScreen(host, QStringLiteral("detail-button-spacing")));
}
