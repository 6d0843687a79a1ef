#pragma once

#include "Backend/WireRecords.h"
#include "MainWindow/StatusVocabulary.h"
#include "MainWindow/Theme.h"
#include "Store/QueueRecords.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the bug detail pane decides, apart from its widgets: the status menu, the badges, the
// delete rule, the pull-request text, the environment rows, the worktree row, the comments'
// authors and the attachments. Pure functions, but for the worktree row's look at the disk.
namespace ostrel {

class MediumDate;
class TerminalTabStore;

// One entry of the "Change Status" menu: the backend status it sets.
struct BugDetailStatusOption {
    std::string id;
    std::string title;
    std::string systemImage;
};

// "open", "investigate", "in_review", "implemented" and "wontfix", in that order.
const std::vector<BugDetailStatusOption>& statusOptions();

struct StatusMenuEntry {
    std::string id;
    std::string title;
    std::string systemImage; // "checkmark" for the bug's own status
    bool enabled = true;

    bool operator==(const StatusMenuEntry&) const = default;
};

// The menu's entries for a bug of the status (compared exactly, letter case included).
std::vector<StatusMenuEntry> statusMenuEntries(std::string_view bugStatus, bool isUpdatingStatus);

// The server badge; the local badge of the bug's first queue item; "conflicts" when its pull
// request has merge conflicts. Bug ids are compared by their short form.
std::vector<StatusBadgeData> statusBadges(const BKBugDetailDTO& bug,
                                          const std::vector<BugQueueItem>& queueItems,
                                          const std::set<std::string>& conflictingBugIDs,
                                          const Theme& theme);

struct DeleteRule {
    bool allowed = true;
    std::string help;

    bool operator==(const DeleteRule&) const = default;
};

// A bug with an open tab, or whose first queue item is reorder-locked, cannot be deleted.
DeleteRule deleteRule(const BKBugDetailDTO& bug, const std::vector<BugQueueItem>& queueItems,
                      const TerminalTabStore& tabs);

// What the pull-request sheet's text asks for: clearing the link (only blanks), storing the
// trimmed address (http or https, in any case, with a host) or nothing (anything else).
struct PullRequestDraft {
    enum class Kind { clear, store, invalid };
    Kind kind = Kind::invalid;
    std::string url;

    bool operator==(const PullRequestDraft&) const = default;
};
PullRequestDraft parsePullRequestDraft(std::string_view text);
inline constexpr const char* invalidPullRequestMessage = "Enter an http or https pull request URL.";

// The rows of the "Environment" section, in order; an absent value shows "-".
std::vector<std::pair<QString, QString>> environmentRows(const BKBugDetailDTO& bug,
                                                         const MediumDate& occurredFormat);

// The folder of the bug's worktree under the mapping's root, when it exists as a folder. None
// without a mapping, for a bug id that cannot name a folder, or for a path outside the root.
std::optional<std::string> existingWorktreePath(const BKBugDetailDTO& bug,
                                                const std::optional<AppMapping>& mapping);

// A comment's author as shown, and its colour: the accent for "agent" exactly, else the link
// colour ("user" when the backend names none).
QString commentAuthor(const BKCommentDTO& comment);
QColor commentAuthorColor(const BKCommentDTO& comment, const Theme& theme);

// "doc.text.magnifyingglass" for a log ("log" exactly), else "doc".
std::string_view attachmentSymbol(std::string_view kind);
// Only an http or https link is fetched.
bool canDownload(const BKAttachmentDTO& attachment);
// The name offered in the save panel: the last component of the backend's name, or
// "attachment" when that is empty or cannot name a file.
QString suggestedFileName(std::string_view filename);
// Bytes in decimal units ("1.5 MB").
QString formattedSize(std::int64_t bytes);

// The composer's text holds more than blanks and no post is running.
bool canPostComment(const QString& body, bool isPostingComment);
// The chosen files appended to the pending ones, each path once, in the order chosen.
QStringList withNewAttachments(QStringList pending, const QStringList& chosen);

} // namespace ostrel
