/*
 * Tests row layout and row content. The compact queue row and the bug summary row are checked for
 * where the leading column, title, app name, date and badges fall at wide and narrow widths.
 * QueueRow::make is checked for badge order and for falling back to the item's title and app name.
 * The rest checks PlainText's cleaning and cutting of text and MediumDate's locale and time-zone
 * formatting. Small helpers build badges with "local:" ids and a compact row with a long title.
 */
#include "App/Support/AppTest.h"
#include "MainWindow/BugSummaryRow.h"
#include "MainWindow/CompactQueueSummaryRow.h"
#include "MainWindow/MediumDate.h"
#include "MainWindow/PlainText.h"
#include "MainWindow/QueueRows.h"

#include <QFontMetrics>

using namespace ostrel;

namespace {

const Theme& theme() {
    return Theme::standard();
}

// Badge ids are "local:" plus the text, all in the link colour, so ids differ only by text.
StatusBadgeData badge(const std::string& text) {
    return {"local:" + text, text, theme().link};
}

// The title is long enough to be cut in a narrow layout. The handle flag lets tests compare
// layouts with and without the drag handle.
CompactQueueSummaryRow compactRow(std::vector<StatusBadgeData> badges, bool handle) {
    CompactQueueSummaryRow row;
    row.title = QStringLiteral("A title long enough to be cut in a narrow panel, surely");
    row.appName = QStringLiteral("Notes");
    row.statusBadges = std::move(badges);
    row.leadingText = QStringLiteral("12");
    row.showsDragHandle = handle;
    return row;
}

} // namespace

// Of five badges only three are laid out, left to right without overlap. The leading column is 22
// wide and the app name 110. The last badge ends at or before 486 (519 - 34 + 1), keeping the
// right edge clear.
TEST(CompactQueueSummaryRow, ShowsThreeBadgesAndGivesWayWithTheTitleFirst) {
    const QRect wide(0, 0, 520, 33);
    const auto five =
        compactRow({badge("a"), badge("b"), badge("c"), badge("d"), badge("e")}, true);
    const auto geometry = five.layout(wide, theme());
    ASSERT_EQ(geometry.badges.size(), 3u);
    EXPECT_LT(geometry.badges[0].right(), geometry.badges[1].left());
    EXPECT_EQ(geometry.leading.width(), 22);
    EXPECT_EQ(geometry.appName.width(), 110);
    EXPECT_LE(geometry.badges.back().right(), wide.right() - 34 + 1);

    // With or without the handle, titles start at the same place; without badges the title
    // takes their room.
    const auto none = compactRow({}, false).layout(wide, theme());
    EXPECT_EQ(none.title.left(), geometry.title.left());
    EXPECT_GT(none.title.width(), geometry.title.width());
    EXPECT_TRUE(none.badges.empty());

    // Narrow: the title keeps 80, then the app name gives way; the badges never do.
    const auto narrow = five.layout(QRect(0, 0, 300, 33), theme());
    EXPECT_EQ(narrow.title.width(), 80);
    EXPECT_LT(narrow.appName.width(), 110);
    EXPECT_EQ(narrow.badges[2].width(), geometry.badges[2].width());
}

TEST(QueueRow, BadgesComeFromTheServerStatusGivenThenTheLocalStatusThenConflicts) {
    BugQueueItem item;
    item.title = "Item title";
    item.appName = "Item app";
    item.status = QueueItemStatus::running;
    BKBugSummaryDTO bug;
    bug.title = "Bug title";
    bug.appName = "Bug app";
    bug.status = "investigate";

    // The badge order is server status, then local status, then conflicts. The bug summary's title
    // and app name win over the item's, and the number 7 becomes the leading text.
    const auto all =
        QueueRow::make(item, &bug, std::string("in_review"), true, 7, false, false, theme());
    std::vector<std::string> ids;
    for (const auto& each : all.statusBadges) {
        ids.push_back(each.id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"server:in_review", "local:running",
                                             "local:merge-conflicts"}));
    EXPECT_EQ(all.title, "Bug title");
    EXPECT_EQ(all.appName, "Bug app");
    EXPECT_EQ(all.leadingText, "7");

    item.status = QueueItemStatus::queued;
    // With a queued item and no server status there are no badges, even though the bug's own
    // status is "investigate".
    const auto plain = QueueRow::make(item, &bug, std::nullopt, false, 12, true, true, theme());
    EXPECT_TRUE(plain.statusBadges.empty()); // the summary's own status is not consulted
    // With no bug summary the row falls back to the item's title and app name.
    const auto unloaded =
        QueueRow::make(item, nullptr, std::nullopt, false, 1, true, false, theme());
    EXPECT_EQ(unloaded.title, "Item title");
    EXPECT_EQ(unloaded.appName, "Item app");
}

// At 520 the badges sit on the date's line, to its right. At 260 they wrap below the date, start
// at its left edge, and make the row taller.
TEST(BugSummaryRow, TheBadgesGoUnderTheDateWhenOneLineIsTooNarrow) {
    BugSummaryRow row;
    row.title = QStringLiteral("Crash on launch");
    row.appName = QStringLiteral("Notes");
    row.date = QStringLiteral("Dec 13, 2026");
    row.statusBadges = {badge("in review"), badge("waiting for capacity"), badge("conflicts")};
    row.accessorySize = QSize(16, 16);

    const auto wide = row.layout(520, theme());
    EXPECT_TRUE(wide.badgesOnOneLine);
    EXPECT_TRUE(wide.badges[0].top() <= wide.date.bottom() &&
                wide.badges[0].bottom() >= wide.date.top()); // beside the date
    EXPECT_GT(wide.badges[0].left(), wide.date.right());
    const auto narrow = row.layout(260, theme());
    EXPECT_FALSE(narrow.badgesOnOneLine);
    EXPECT_GT(narrow.badges[0].top(), narrow.date.bottom());
    EXPECT_EQ(narrow.badges[0].left(), narrow.date.left());
    EXPECT_GT(narrow.height, wide.height);

    // Without leading text there is no column; with it, a 22-wide one.
    EXPECT_EQ(wide.dot.left(), 12);
    row.leadingText = QStringLiteral("3");
    EXPECT_EQ(row.layout(520, theme()).leading.width(), 22);
    EXPECT_EQ(row.layout(520, theme()).dot.left(), 12 + 22 + 10);
}

// Of a three-line title only two lines are kept, and the second ends in an ellipsis (U+2026). A
// 5000-character title with no line breaks is also cut to two lines at width 300.
TEST(BugSummaryRow, ALongTitleShowsTwoLinesEndingInAnEllipsis) {
    BugSummaryRow row;
    row.title = PlainText::lines(
        "The first line of a long title\nthe second line of it\nand a third that is not shown");
    row.appName = QStringLiteral("Notes");
    const auto geometry = row.layout(520, theme());
    ASSERT_EQ(geometry.titleLines.size(), 2);
    EXPECT_EQ(geometry.titleLines[0], "The first line of a long title");
    EXPECT_TRUE(geometry.titleLines[1].endsWith(QChar(0x2026)));

    row.title = QString(5000, QLatin1Char('x'));
    EXPECT_EQ(row.layout(300, theme()).titleLines.size(), 2);
}

// Newline, tab, 0x01 and 0x7f each become one space, while markup stays as literal text. `lines`
// keeps line breaks as Unicode line separators. Text is cut to 2000 characters, and an invalid
// UTF-8 byte becomes U+FFFD.
TEST(PlainText, ControlCharactersBecomeBlanksAndLongTextsAreCut) {
    EXPECT_EQ(PlainText::line("<b>x</b>\n\ty\x01z\x7f"), "<b>x</b>  y z ");
    EXPECT_EQ(PlainText::lines("a\nb"), QStringLiteral("a") + QChar::LineSeparator + "b");
    EXPECT_EQ(PlainText::line(std::string(100'000, 'a')).size(), 2000);
    EXPECT_EQ(PlainText::line("bad \xff utf-8"), QStringLiteral("bad \uFFFD utf-8"));
}

TEST(MediumDate, ShowsTheDayInTheLocalesMediumStyleAndTheTimeZonesDate) {
    // 23:30 UTC on the 13th is already the 14th in Tokyo (UTC+9), so the date follows the time
    // zone given; the locale picks the pattern, e.g. "13.12.2026" for German.
    const TimePoint lateOnThe13th = *iso8601::parse("2026-12-13T23:30:00Z");
    EXPECT_EQ(MediumDate("en_US", "UTC").format(lateOnThe13th), "Dec 13, 2026");
    EXPECT_EQ(MediumDate("en_US", "Asia/Tokyo").format(lateOnThe13th), "Dec 14, 2026");
    EXPECT_EQ(MediumDate("de_DE", "UTC").format(lateOnThe13th), "13.12.2026");
}
