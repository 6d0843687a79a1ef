/*
 * Turns a bug's backend record, its queue items, the open terminal tabs and a few flags into the
 * menu entries, badges, rules and texts the bug detail pane shows. Every function works only from
 * its arguments, except existingWorktreePath, which also asks the file system whether a folder
 * exists. statusBadges and deleteRule both use firstQueueItem, so they judge the same queue item:
 * the first one whose id matches the bug by BugID::same.
 */
#include "BugDetail/BugDetailRules.h"

#include "Agent/WorktreeLocation.h"
#include "Agent/WorktreeNaming.h"
#include "Backend/BugID.h"
#include "Backend/DeviceModelNames.h"
#include "Common/PathComponent.h"
#include "Common/URLText.h"
#include "Common/Unicode.h"
#include "MainWindow/MediumDate.h"
#include "TerminalTabs/TerminalTabStore.h"

#include <QLocale>
#include <QUrl>
#include <algorithm>
#include <filesystem>

namespace ostrel {
namespace {

// Shown for any optional value the backend left out, through optionalText and so in
// environmentRows.
const QString absent = QStringLiteral("-");

QString text(std::string_view value) {
    // Built from the data and the size rather than from a bare pointer, since a string_view need
    // not end in a zero byte.
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

QString optionalText(const std::optional<std::string>& value) {
    return value ? text(*value) : absent;
}

// The bug's first queue item, found by the short ids of both sides.
const BugQueueItem* firstQueueItem(const BKBugDetailDTO& bug,
                                   const std::vector<BugQueueItem>& queueItems) {
    // Only the first match counts, so later items for the same bug affect neither the badges nor
    // the delete rule.
    const auto found =
        std::find_if(queueItems.begin(), queueItems.end(),
                     [&](const BugQueueItem& item) { return BugID::same(item.bugID, bug.id); });
    return found == queueItems.end() ? nullptr : &*found;
}

} // namespace

const std::vector<BugDetailStatusOption>& statusOptions() {
    // Built once on first use; the order of this list is the order of the menu.
    static const std::vector<BugDetailStatusOption> options{
        {"open", "Open", "circle"},
        {"investigate", "Investigate", "magnifyingglass"},
        {"in_review", "In Review", "checklist"},
        {"implemented", "Implemented", "checkmark.circle"},
        {"wontfix", "Won't Fix", "xmark.circle"},
    };
    return options;
}

std::vector<StatusMenuEntry> statusMenuEntries(std::string_view bugStatus, bool isUpdatingStatus) {
    std::vector<StatusMenuEntry> entries;
    for (const BugDetailStatusOption& option : statusOptions()) {
        // The comparison is exact, so a status of "Open" matches no option and leaves every entry
        // enabled and none checked.
        const bool current = option.id == bugStatus;
        // For example, a bug in "investigate" that is not being updated gives "Investigate" the
        // checkmark and disables it, while the other four keep their symbols and stay enabled.
        // While an update runs, all five are disabled.
        entries.push_back({option.id, option.title, current ? "checkmark" : option.systemImage,
                           !isUpdatingStatus && !current});
    }
    return entries;
}

std::vector<StatusBadgeData> statusBadges(const BKBugDetailDTO& bug,
                                          const std::vector<BugQueueItem>& queueItems,
                                          const std::set<std::string>& conflictingBugIDs,
                                          const Theme& theme) {
    // The server badge always comes first. The local badge and then the conflict badge follow only
    // when they apply.
    std::vector<StatusBadgeData> badges{serverStatusBadge(bug.status, theme)};
    if (const BugQueueItem* item = firstQueueItem(bug, queueItems)) {
        if (auto local = localStatusBadge(item->status, theme)) {
            badges.push_back(std::move(*local));
        }
    }
    // The set is ordered by whole strings, so find could miss an id written in another form. Each
    // id is compared with BugID::same instead.
    if (std::any_of(conflictingBugIDs.begin(), conflictingBugIDs.end(),
                    [&](const std::string& id) { return BugID::same(id, bug.id); })) {
        badges.push_back(mergeConflictBadge(theme));
    }
    return badges;
}

DeleteRule deleteRule(const BKBugDetailDTO& bug, const std::vector<BugQueueItem>& queueItems,
                      const TerminalTabStore& tabs) {
    // The tab check comes first, so a bug with both an open tab and a locked queue item gets the
    // tab message.
    if (tabs.tabForBugID(bug.id)) {
        return {false, "Stop the open Codex tab before deleting this bug."};
    }
    if (const BugQueueItem* item = firstQueueItem(bug, queueItems);
        item && isReorderLocked(item->status)) {
        return {false, "Stop the running queue session before deleting this bug."};
    }
    return {true, "Delete Bug"};
}

PullRequestDraft parsePullRequestDraft(std::string_view draft) {
    // The text is trimmed before both the emptiness test and the parse, so surrounding blanks
    // never make a link invalid, and the stored value is the trimmed text.
    const std::string trimmed = unicode::trimWhitespaceAndNewlines(draft);
    if (trimmed.empty()) {
        return {PullRequestDraft::Kind::clear, {}};
    }
    // StrictMode makes QUrl reject text it would otherwise repair on its own, so such text counts
    // as invalid.
    const QUrl url(text(trimmed), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.isRelative() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty()) {
        return {PullRequestDraft::Kind::invalid, {}};
    }
    return {PullRequestDraft::Kind::store, trimmed};
}

std::vector<std::pair<QString, QString>> environmentRows(const BKBugDetailDTO& bug,
                                                         const MediumDate& occurredFormat) {
    // The result goes through optionalText like the other optional fields.
    const auto device = DeviceModelNames::displayName(bug.deviceModel, bug.deviceName);
    return {
        {QStringLiteral("Bundle"), text(bug.bundleID)},
        {QStringLiteral("App Version"), optionalText(bug.appVersion)},
        {QStringLiteral("OS"), optionalText(bug.osVersion)},
        {QStringLiteral("Device"), optionalText(device)},
        {QStringLiteral("Occurred"), occurredFormat.format(bug.occurredAt)},
    };
}

std::optional<std::string> existingWorktreePath(const BKBugDetailDTO& bug,
                                                const std::optional<AppMapping>& mapping) {
    // The normalized id is checked before any path is built, so an id that cannot name a folder
    // returns none without touching the disk.
    if (!mapping || !isSafePathComponent(BugID::normalized(bug.id))) {
        return std::nullopt;
    }
    const std::string root = mapping->resolvedWorktreeRootPath();
    const std::string path = WorktreeNaming::worktreePath(root, bug.appName, bug.id);
    // The error_code overload of is_directory reports failure through `error` instead of throwing,
    // and returns false, so an unreadable path counts as absent.
    std::error_code error;
    if (!WorktreeLocation::liesInside(path, root) || !std::filesystem::is_directory(path, error)) {
        return std::nullopt;
    }
    return path;
}

QString commentAuthor(const BKCommentDTO& comment) {
    // A comment whose authorType is absent is shown as "user".
    return comment.authorType ? text(*comment.authorType) : QStringLiteral("user");
}

QColor commentAuthorColor(const BKCommentDTO& comment, const Theme& theme) {
    // An absent authorType compares unequal to "agent", so it gets the link colour.
    return comment.authorType == "agent" ? theme.accent : theme.link;
}

std::string_view attachmentSymbol(std::string_view kind) {
    return kind == "log" ? "doc.text.magnifyingglass" : "doc";
}

bool canDownload(const BKAttachmentDTO& attachment) {
    // An absent downloadURL short-circuits to false before the web check.
    return attachment.downloadURL && URLText::isWebURL(*attachment.downloadURL);
}

QString suggestedFileName(std::string_view filename) {
    // Only '/' splits the name. For example, "logs/app.txt" offers "app.txt". A trailing slash
    // leaves an empty last part, which isSafePathComponent judges like any other.
    const auto slash = filename.rfind('/');
    const std::string_view last =
        slash == std::string_view::npos ? filename : filename.substr(slash + 1);
    return isSafePathComponent(last) ? text(last) : QStringLiteral("attachment");
}

QString formattedSize(std::int64_t bytes) {
    // SI units divide by 1000, so 1500000 bytes reads about "1.5 MB" with one decimal. The default
    // locale chooses the decimal separator.
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

bool canPostComment(const QString& body, bool isPostingComment) {
    // The body goes through the same trim as the pull-request text. A running post blocks posting
    // whatever the text is.
    return !isPostingComment && !unicode::trimWhitespaceAndNewlines(body.toStdString()).empty();
}

QStringList withNewAttachments(QStringList pending, const QStringList& chosen) {
    // `pending` is taken by value, so the caller's list is untouched. Because the list grows
    // during the loop, repeats within `chosen` collapse too: pending [a, b] with chosen [b, c, c]
    // gives [a, b, c].
    for (const QString& path : chosen) {
        if (!pending.contains(path)) {
            pending.append(path);
        }
    }
    return pending;
}

} // namespace ostrel
