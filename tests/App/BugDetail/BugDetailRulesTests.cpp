/*
 * Checks the rules behind the bug detail pane and the new-bug sheet by calling each rule directly
 * with hand-built data. The rules cover the status menu, badges, deleting, pull request text,
 * environment and worktree rows, comment authors, attachments, sizes, posting and relative times.
 * Small helpers build a detail whose full id shortens to the queue's id "3f2a9c1e", queue items
 * for a given bug id, and lists of the ids or names a result shows. Most tests walk a table of
 * cases and tag each failure with that case's input.
 */
#include "App/Support/AppHarness.h"
#include "BugDetail/BugDetailRules.h"
#include "BugDetail/NewBugChoices.h"
#include "BugDetail/RelativeTime.h"
#include "Common/DateTime.h"
#include "MainWindow/MediumDate.h"
#include "Support/TemporaryDirectory.h"
#include "TerminalTabs/TerminalTabStore.h"

#include <fstream>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Every colour check compares against this one standard theme, so commentAuthorColor and the
// theme's members are read from the same object.
const Theme& theme() {
    return Theme::standard();
}

// Upper-case full id whose first eight characters, lower-cased, give "3f2a9c1e": the short id that
// the queue items, conflict sets, tabs and worktree folder below use for this bug.
const std::string fullID = "3F2A9C1E-77B0-4C4E-9D1A-0B6E2F4C8A11";

// A detail for the app Notes with a fixed occurrence time, so the Occurred row formats to a known
// text; only the status varies between calls.
BKBugDetailDTO bug(const std::string& status = "open") {
    BKBugDetailDTO detail;
    detail.id = fullID;
    detail.status = status;
    detail.appName = "Notes";
    detail.bundleID = "com.example.notes";
    // The parse result is dereferenced, so this literal must stay valid ISO 8601.
    detail.occurredAt = *iso8601::parse("2026-12-13T10:00:05Z");
    return detail;
}

// The queue item's own id is random because none of these rules looks at it; only the status and
// the bug id matter, and the default bug id is fullID's short form.
BugQueueItem item(QueueItemStatus status, const std::string& bugID = "3f2a9c1e") {
    BugQueueItem queued;
    queued.id = Uuid::random();
    queued.bugID = bugID;
    queued.status = status;
    return queued;
}

// Reduces badges to their ids so a whole row of badges compares as one vector.
std::vector<std::string> ids(const std::vector<StatusBadgeData>& badges) {
    std::vector<std::string> shown;
    for (const auto& badge : badges) {
        shown.push_back(badge.id);
    }
    return shown;
}

} // namespace

// The bug's own status is marked and cannot be chosen again, compared exactly; while a change
// runs nothing can be chosen.
TEST(BugDetailRules, TheStatusMenuMarksAndEnablesByTheExactStatus) {
    // Each case gives the five entries' images and enabled flags in menu order; the entry for the
    // current status shows "checkmark" in place of its own image and cannot be chosen.
    const struct {
        const char* status;
        bool updating;
        std::vector<std::string> images;
        std::vector<bool> enabled;
    } cases[] = {
        {"investigate",
         false,
         {"circle", "checkmark", "checklist", "checkmark.circle", "xmark.circle"},
         {true, false, true, true, true}},
        {"wontfix",
         false,
         {"circle", "magnifyingglass", "checklist", "checkmark.circle", "checkmark"},
         {true, true, true, true, false}},
        {"closed",
         false,
         {"circle", "magnifyingglass", "checklist", "checkmark.circle", "xmark.circle"},
         {true, true, true, true, true}},
        {"Investigate",
         false,
         {"circle", "magnifyingglass", "checklist", "checkmark.circle", "xmark.circle"},
         {true, true, true, true, true}},
        {"open",
         true,
         {"checkmark", "magnifyingglass", "checklist", "checkmark.circle", "xmark.circle"},
         {false, false, false, false, false}},
    };
    // Trace: "wontfix" turns the fifth image from xmark.circle into checkmark and disables only
    // that entry. "closed" names no entry, so all five keep their images and stay enabled.
    // "Investigate" differs only in case and gets the same result as "closed".
    for (const auto& each : cases) {
        const auto entries = statusMenuEntries(each.status, each.updating);
        // ASSERT stops the whole test on a wrong count, not just this case.
        ASSERT_EQ(entries.size(), 5u);
        std::vector<std::string> images;
        std::vector<bool> enabled;
        for (const auto& entry : entries) {
            images.push_back(entry.systemImage);
            enabled.push_back(entry.enabled);
        }
        EXPECT_EQ(images, each.images) << each.status;
        EXPECT_EQ(enabled, each.enabled) << each.status;
    }
    // Ids and titles are checked once, on a menu with nothing updating; only the third id and the
    // fifth title are pinned.
    const auto titles = statusMenuEntries("open", false);
    EXPECT_EQ(titles[2].id, "in_review");
    EXPECT_EQ(titles[4].title, "Won't Fix");
}

// A detail holds the backend's full id and the queue its short one: both are shortened before
// they are compared, for the local badge, the conflicts badge and the delete rule.
TEST(BugDetailRules, BadgesFindTheQueueItemAndConflictsByTheShortId) {
    // Shared by the cases that expect no merge-conflicts badge.
    const std::set<std::string> noConflicts;
    // The server badge's id lower-cases the status: "In_Review" gives "server:in_review".
    EXPECT_EQ(ids(statusBadges(bug("In_Review"), {}, noConflicts, theme())),
              (std::vector<std::string>{"server:in_review"}));
    // The item's bug id "3f2a9c1e" matches fullID only after shortening, and the local badge is
    // named by the item's status.
    EXPECT_EQ(ids(statusBadges(bug(), {item(QueueItemStatus::failed)}, noConflicts, theme())),
              (std::vector<std::string>{"server:open", "local:failed"}));
    // A conflict replaces the local status badge: a queued item with a conflict shows
    // merge-conflicts, not queued.
    EXPECT_EQ(ids(statusBadges(bug(), {item(QueueItemStatus::queued)}, {"3f2a9c1e"}, theme())),
              (std::vector<std::string>{"server:open", "local:merge-conflicts"}));
    // Only the first item of the bug counts.
    EXPECT_EQ(
        ids(statusBadges(bug(), {item(QueueItemStatus::completed), item(QueueItemStatus::failed)},
                         {fullID}, theme())),
        (std::vector<std::string>{"server:open", "local:merge-conflicts"}));
    // With no queue item at all, a conflict still adds a badge whose text is "conflicts"; the set
    // holds the full id, so it is shortened before the compare too.
    EXPECT_EQ(statusBadges(bug(), {}, {fullID}, theme()).back().text, "conflicts");
    // An item that belongs to another bug adds no local badge.
    EXPECT_EQ(ids(statusBadges(bug(), {item(QueueItemStatus::running, "00000000")}, noConflicts,
                               theme())),
              (std::vector<std::string>{"server:open"}));
}

// Each case builds a fresh tab store, so a tab from one case cannot block the next. An open tab
// wins over a running item. Running, starting and finishing items block the delete. Queued, failed
// and completed items allow it.
TEST(BugDetailRules, ABugWithATabOrARunningFirstItemCannotBeDeleted) {
    const DeleteRule tabOpen{false, "Stop the open Codex tab before deleting this bug."};
    const DeleteRule running{false, "Stop the running queue session before deleting this bug."};
    const DeleteRule allowed{true, "Delete Bug"};
    const struct {
        const char* name;
        bool hasTab;
        std::vector<BugQueueItem> items;
        DeleteRule expected;
    } cases[] = {
        {"tab and running item", true, {item(QueueItemStatus::running)}, tabOpen},
        {"tab only", true, {}, tabOpen},
        {"running", false, {item(QueueItemStatus::running)}, running},
        {"starting", false, {item(QueueItemStatus::startingCodex)}, running},
        {"finishing", false, {item(QueueItemStatus::codexCompleted)}, running},
        {"queued", false, {item(QueueItemStatus::queued)}, allowed},
        {"failed", false, {item(QueueItemStatus::failed)}, allowed},
        {"completed", false, {item(QueueItemStatus::completed)}, allowed},
        {"only the first item counts",
         false,
         {item(QueueItemStatus::completed), item(QueueItemStatus::running)},
         allowed},
        {"another bug's running item",
         false,
         {item(QueueItemStatus::running, "7c1d0e2f")},
         allowed},
        {"no item", false, {}, allowed},
    };
    for (const auto& each : cases) {
        TerminalTabStore tabs(nullptr); // no session is ever started or closed here
        if (each.hasTab) {
            // The tab's short id "3f2a9c1e" must match fullID after shortening, as with queue
            // items.
            tabs.addTab(AppHarness::tab(TerminalTab::Kind::resume, "3f2a9c1e"));
        }
        // DeleteRule is compared on both the flag and the text, so the message for a blocked
        // delete is pinned along with the decision.
        EXPECT_EQ(deleteRule(bug(), each.items, tabs), each.expected) << each.name;
    }
}

// Whitespace around the text is trimmed, and empty after trimming means clear. The scheme check
// ignores case and the text is stored as typed. Only http or https with a non-empty host and no
// space is stored; every other text is invalid and carries an empty address.
TEST(BugDetailRules, ThePullRequestTextIsTrimmedAndMustBeAWebAddressWithAHost) {
    using Kind = PullRequestDraft::Kind;
    const struct {
        const char* text;
        PullRequestDraft expected;
    } cases[] = {
        {"", {Kind::clear, ""}},
        {" \n\t ", {Kind::clear, ""}},
        {" https://git.example.com/o/r/pull/7 \n",
         {Kind::store, "https://git.example.com/o/r/pull/7"}},
        {"HTTPS://GIT.EXAMPLE.COM/o/r/pull/7", {Kind::store, "HTTPS://GIT.EXAMPLE.COM/o/r/pull/7"}},
        {"http://localhost:8080/x", {Kind::store, "http://localhost:8080/x"}},
        {"ftp://git.example.com/o/r", {Kind::invalid, ""}},
        {"git.example.com/o/r/pull/7", {Kind::invalid, ""}},
        {"https://", {Kind::invalid, ""}},
        {"https:///o/r/pull/7", {Kind::invalid, ""}},
        {"https://git example.com/o", {Kind::invalid, ""}},
        {"javascript:alert(1)", {Kind::invalid, ""}},
        {"not an address", {Kind::invalid, ""}},
    };
    // The text is quoted in the failure message so that the whitespace cases can be told apart.
    for (const auto& each : cases) {
        EXPECT_EQ(parsePullRequestDraft(each.text), each.expected) << '"' << each.text << '"';
    }
}

// Absent values show "-", present ones as received, even when empty.
TEST(BugDetailRules, EnvironmentRowsShowADashOnlyForWhatIsAbsent) {
    // A fixed locale and zone keep the date text stable; in en_US a narrow no-break space precedes
    // AM.
    const MediumDate format = MediumDate::withTime("en_US", "UTC");
    // Joins each row as "label=value" so both the row order and the texts compare as one list.
    const auto values = [&](const BKBugDetailDTO& detail) {
        std::vector<std::string> shown;
        for (const auto& [label, value] : environmentRows(detail, format)) {
            shown.push_back(label.toStdString() + "=" + value.toStdString());
        }
        return shown;
    };
    // bug() sets only the bundle id among these fields, so the other three are absent and show a
    // dash.
    BKBugDetailDTO absent = bug();
    EXPECT_EQ(values(absent),
              (std::vector<std::string>{"Bundle=com.example.notes", "App Version=-", "OS=-",
                                        "Device=-", "Occurred=Dec 13, 2026, 10:00:05\u202fAM"}));

    // Values that are present but empty are shown empty, not as a dash.
    BKBugDetailDTO empty = bug();
    empty.bundleID = "";
    empty.appVersion = "";
    empty.osVersion = "17.2";
    empty.deviceName = "Ann's phone";
    EXPECT_EQ(values(empty)[0], "Bundle=");
    EXPECT_EQ(values(empty)[1], "App Version=");
    EXPECT_EQ(values(empty)[2], "OS=17.2");
    EXPECT_EQ(values(empty)[3], "Device=Ann's phone");

    // A device model the rule does not recognise is shown as received.
    BKBugDetailDTO unknown = bug();
    unknown.deviceModel = "Gadget9,9";
    EXPECT_EQ(values(unknown)[3], "Device=Gadget9,9");
    // A recognised model is shown by its product name with the raw model in parentheses.
    BKBugDetailDTO known = bug();
    known.deviceModel = "iPhone15,2";
    EXPECT_EQ(values(known)[3], "Device=iPhone 14 Pro (iPhone15,2)");
}

// The row is there only for an existing folder at the bug's worktree path under the mapping's
// root, and never for an id that cannot name a folder.
TEST(BugDetailRules, TheWorktreeRowNeedsAMappingAFolderAndASafeId) {
    // A fresh directory serves as the mapping's worktree root; the repo path under it is never
    // created here.
    const TemporaryDirectory root;
    AppMapping mapping;
    mapping.bundleID = "com.example.notes";
    mapping.repoPath = (root / "repo").string();
    mapping.worktreeRootPath = root.path().string();
    // The expected folder joins the app name and the short id: "Notes-3f2a9c1e".
    const auto folder = root / "Notes-3f2a9c1e";

    // No mapping, then a mapping with no folder yet: both give no row.
    EXPECT_EQ(existingWorktreePath(bug(), std::nullopt), std::nullopt);
    EXPECT_EQ(existingWorktreePath(bug(), mapping), std::nullopt);
    // A plain file at the path is refused; it is then removed so that a folder can take its name.
    std::ofstream(folder) << "a file, not a folder";
    EXPECT_EQ(existingWorktreePath(bug(), mapping), std::nullopt);
    std::filesystem::remove(folder);
    std::filesystem::create_directory(folder);
    EXPECT_EQ(existingWorktreePath(bug(), mapping), folder.string());

    // Ids that are "..", contain a slash or backslash, or hold a control character are refused. A
    // matching folder is created for each first, so only the id check can make the result empty.
    for (const char* unsafe : {"..", "../../tmp", "a/b", "a\\b", "\x01"}) {
        BKBugDetailDTO odd = bug();
        odd.id = unsafe;
        std::filesystem::create_directories(root / ("Notes-" + std::string(unsafe)));
        EXPECT_EQ(existingWorktreePath(odd, mapping), std::nullopt) << unsafe;
    }
}

// Only the exact lower-case "agent" gets the accent colour. A missing author type reads "user".
// Any other text, markup included, is shown as received in the link colour.
TEST(BugDetailRules, CommentAuthorsAndTheirColours) {
    const struct {
        std::optional<std::string> authorType;
        const char* shown;
        // A pointer to a Theme member, so each case names which colour of the shared theme it
        // expects.
        QColor Theme::*colour;
    } cases[] = {
        {"agent", "agent", &Theme::accent},
        {std::nullopt, "user", &Theme::link},
        {"user", "user", &Theme::link},
        {"Agent", "Agent", &Theme::link},
        {"<b>bot</b>", "<b>bot</b>", &Theme::link},
    };
    for (const auto& each : cases) {
        BKCommentDTO comment;
        comment.authorType = each.authorType;
        EXPECT_EQ(commentAuthor(comment), each.shown);
        EXPECT_EQ(commentAuthorColor(comment, theme()), theme().*each.colour) << each.shown;
    }
}

TEST(BugDetailRules, AttachmentsTheirSymbolsLinksAndOfferedNames) {
    // Only the exact lower-case kind "log" gets its own symbol; every other kind, the empty one
    // included, falls back to "doc".
    EXPECT_EQ(attachmentSymbol("log"), "doc.text.magnifyingglass");
    for (const char* other : {"LOG", "Log", "attachment", ""}) {
        EXPECT_EQ(attachmentSymbol(other), "doc") << other;
    }

    // Only http and https links can be downloaded; a missing link and file, javascript or ftp
    // links cannot.
    const std::pair<std::optional<std::string>, bool> links[] = {
        {"https://files.example.com/a", true},
        {"http://127.0.0.1:8080/files/a", true},
        {std::nullopt, false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://files.example.com/a", false},
    };
    for (const auto& [link, downloadable] : links) {
        BKAttachmentDTO attachment;
        attachment.downloadURL = link;
        EXPECT_EQ(canDownload(attachment), downloadable) << link.value_or("none");
    }

    // Offered names keep only the last path part, which drops any leading "../". When that part is
    // empty or "..", "attachment" is offered instead, and spaces are kept.
    const std::pair<const char*, const char*> names[] = {
        {"crash.log", "crash.log"},     {"../x", "x"},
        {"../../etc/passwd", "passwd"}, {"", "attachment"},
        {"a/b/", "attachment"},         {"..", "attachment"},
        {"dir/..", "attachment"},       {"two words.txt", "two words.txt"},
    };
    for (const auto& [name, offered] : names) {
        EXPECT_EQ(suggestedFileName(name), offered) << name;
    }
}

TEST(BugDetailRules, SizesAreInDecimalUnits) {
    // Matches QLocale's SI format with one decimal, so 1500 bytes reads in kB (base 1000) rather
    // than KiB.
    EXPECT_EQ(formattedSize(1500), QLocale().formattedDataSize(1500, 1, QLocale::DataSizeSIFormat));
    EXPECT_TRUE(formattedSize(1500).contains(QStringLiteral("kB")))
        << formattedSize(1500).toStdString();
    EXPECT_TRUE(formattedSize(2'000'000).contains(QStringLiteral("MB")));
}

TEST(BugDetailRules, ACommentNeedsTextAndNoPostRunning) {
    EXPECT_FALSE(canPostComment(QString(), false));
    // Whitespace alone, the no-break space U+00A0 included, counts as empty.
    EXPECT_FALSE(canPostComment(QStringLiteral(" \n\t\u00a0"), false));
    EXPECT_TRUE(canPostComment(QStringLiteral(" x "), false));
    // A post that is already running blocks another one, even when there is text.
    EXPECT_FALSE(canPostComment(QStringLiteral("x"), true));

    // New paths are appended in first-seen order, and paths already attached or repeated are
    // dropped: /b stays once and /c appears only at its first place.
    EXPECT_EQ(withNewAttachments({"/a", "/b"}, {"/b", "/c", "/d", "/c"}),
              (QStringList{"/a", "/b", "/c", "/d"}));
}

// Offsets are truncated to whole units: -90 s gives 1 minute, -2 h 59 min gives 2 hours, 15 days
// gives 2 weeks and 400 days gives 1 year. Zero reads "now", and positive offsets read "in ...".
TEST(RelativeTime, CountsWholeUnitsBackAndForward) {
    const RelativeTime format("en_US");
    const TimePoint now = *iso8601::parse("2026-12-13T10:00:00Z");
    using namespace std::chrono;
    const std::pair<seconds, const char*> cases[] = {
        {seconds(0), "now"},
        {seconds(-30), "30 seconds ago"},
        {seconds(-90), "1 minute ago"},
        {hours(-2) - minutes(59), "2 hours ago"},
        {hours(-24 * 3), "3 days ago"},
        {hours(-24 * 15), "2 weeks ago"},
        {hours(-24 * 400), "1 year ago"},
        {minutes(5), "in 5 minutes"},
    };
    for (const auto& [offset, shown] : cases) {
        EXPECT_EQ(format.format(now + offset, now).toStdString(), shown);
    }
}

namespace {

// Builds a listed app whose id ends with the given number. A single digit fills the
// twelve-character last group, so 9 gives ...000000000009 and each number gives a distinct id.
BKAppDTO app(const std::string& name, int number) {
    return {*Uuid::parse("A0000000-0000-4000-8000-00000000000" + std::to_string(number)), "b", name,
            std::nullopt};
}

std::vector<std::string> names(const std::vector<BKAppDTO>& apps) {
    std::vector<std::string> shown;
    for (const auto& each : apps) {
        shown.push_back(each.name);
    }
    return shown;
}

} // namespace

// Names equal when case is ignored keep their input order: the two inputs differ only in where
// "Alpha" and "alpha" stand, and so do the outputs.
TEST(NewBugChoices, AppsAreSortedIgnoringCaseAndEqualNamesKeepTheirOrder) {
    EXPECT_EQ(names(NewBugChoices::sortedApps({app("beta", 1), app("Alpha", 2), app("alpha", 3)})),
              (std::vector<std::string>{"Alpha", "alpha", "beta"}));
    EXPECT_EQ(names(NewBugChoices::sortedApps({app("alpha", 3), app("beta", 1), app("Alpha", 2)})),
              (std::vector<std::string>{"alpha", "Alpha", "beta"}));
    EXPECT_TRUE(NewBugChoices::sortedApps({}).empty());
}

// The default is the chosen app if it is still listed, else the inbox's app if it is listed, else
// the first sorted app; with no apps there is none.
TEST(NewBugChoices, TheDefaultAppAndTheChosenOne) {
    // Sorting puts Alpha first, so alpha is index 0 and beta index 1.
    const auto sorted = NewBugChoices::sortedApps({app("beta", 1), app("Alpha", 2)});
    const Uuid alpha = sorted[0].id;
    const Uuid beta = sorted[1].id;
    const Uuid gone = app("gone", 9).id;
    const struct {
        const char* name;
        std::optional<Uuid> chosen;
        std::optional<Uuid> inbox;
        std::optional<Uuid> expected;
    } cases[] = {
        {"nothing chosen, no filter: the first sorted", std::nullopt, std::nullopt, alpha},
        {"the inbox's app", std::nullopt, beta, beta},
        {"an inbox app no longer listed", std::nullopt, gone, alpha},
        {"a listed choice stays", alpha, beta, alpha},
        {"a choice no longer listed", gone, beta, beta},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(NewBugChoices::defaultAppID(sorted, each.chosen, each.inbox), each.expected)
            << each.name;
    }
    EXPECT_EQ(NewBugChoices::defaultAppID({}, gone, gone), std::nullopt);

    // With nothing chosen, the first sorted app is selected. A choice not in the list selects
    // nothing, unlike defaultAppID, which falls back.
    EXPECT_EQ(NewBugChoices::selectedApp(sorted, std::nullopt)->id, alpha);
    EXPECT_EQ(NewBugChoices::selectedApp(sorted, beta)->id, beta);
    EXPECT_EQ(NewBugChoices::selectedApp(sorted, gone), std::nullopt);

    // Submitting needs an app, a title that is not blank after trimming, and no submission already
    // running.
    EXPECT_TRUE(NewBugChoices::canSubmit(sorted[0], QStringLiteral("  Crash "), false));
    EXPECT_FALSE(NewBugChoices::canSubmit(sorted[0], QStringLiteral(" \n "), false));
    EXPECT_FALSE(NewBugChoices::canSubmit(sorted[0], QStringLiteral("Crash"), true));
    EXPECT_FALSE(NewBugChoices::canSubmit(std::nullopt, QStringLiteral("Crash"), false));
}
