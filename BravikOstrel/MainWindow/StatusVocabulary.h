#pragma once

#include "MainWindow/Theme.h"
#include "Store/QueueRecords.h"

#include <QColor>
#include <optional>
#include <string>
#include <string_view>

// The one status vocabulary of the rows and the detail pane: which colour a backend status
// gets, which badge a local queue status gets, and how a status reads. Pure functions.
namespace ostrel {

// One badge of a row. The id tells its source: "server:" and the lower-cased backend status,
// or "local:" and a local name; a row holds each id once.
struct StatusBadgeData {
    std::string id;
    std::string text;
    QColor color;

    bool operator==(const StatusBadgeData&) const = default;
};

// "_" to a blank, a blank between a lower-case letter or digit and a capital, lower case.
std::string humanizedStatus(std::string_view status);

// The colour of a backend status, compared lower-cased and whole.
QColor serverStatusColor(std::string_view status, const Theme& theme);
StatusBadgeData serverStatusBadge(std::string_view status, const Theme& theme);
// None for `queued`, `codexCompleted` and `completed`.
std::optional<StatusBadgeData> localStatusBadge(QueueItemStatus status, const Theme& theme);
// The badge of a bug whose pull request has merge conflicts.
StatusBadgeData mergeConflictBadge(const Theme& theme);

// The status, lower-cased, is "open" exactly (no trimming).
bool isOpenStatus(std::string_view status);

} // namespace ostrel
