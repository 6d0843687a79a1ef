/*
 * Turns raw status strings into badge text, colours and keys. humanizedStatus splits snake_case
 * and camelCase into lower-case words. serverStatusColor matches a server status
 * case-insensitively against fixed names, falling back to attachmentTint. localStatusBadge maps
 * each queue item status to a colour, or to no badge at all. Keys carry a "server:" or "local:"
 * prefix, so a server status and a local one with the same text stay distinct.
 */
#include "MainWindow/StatusVocabulary.h"

#include "Common/Unicode.h"

#include <initializer_list>

namespace ostrel {
namespace {

// These tests are ASCII-only, so no non-ASCII byte ever causes a split.
bool isLowerOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool isCapital(char c) {
    return c >= 'A' && c <= 'Z';
}

bool isAnyOf(std::string_view lowered, std::initializer_list<std::string_view> names) {
    for (const std::string_view name : names) {
        if (lowered == name) {
            return true;
        }
    }
    return false;
}

} // namespace

std::string humanizedStatus(std::string_view status) {
    std::string spaced;
    spaced.reserve(status.size() + 4);
    // Underscores become spaces, and a space goes between a lower-case letter or digit and a
    // following capital. "awaitingUserInput" gives "awaiting user input", "in_review" gives "in
    // review", and "HTTPError" gives "httperror", since no capital there follows a lower-case
    // letter.
    for (std::size_t index = 0; index < status.size(); ++index) {
        const char c = status[index] == '_' ? ' ' : status[index];
        spaced += c;
        // The second character of a match is a capital, which never starts another match, so
        // one pass finds every match of "([a-z0-9])([A-Z])".
        if (isLowerOrDigit(c) && index + 1 < status.size() && isCapital(status[index + 1])) {
            spaced += ' ';
        }
    }
    return unicode::lowercased(spaced);
}

QColor serverStatusColor(std::string_view status, const Theme& theme) {
    const std::string lowered = unicode::lowercased(status);
    // The lowered string is matched, so "Open" and "OPEN" both give the accent colour.
    if (lowered == "open") {
        return theme.accent;
    }
    if (lowered == "investigate") {
        return theme.attachmentTint;
    }
    if (isAnyOf(lowered,
                {"in_review", "in review", "closed", "resolved", "completed", "implemented"})) {
        return theme.link;
    }
    if (lowered == "failed") {
        return theme.systemRed;
    }
    if (isAnyOf(lowered, {"cancelled", "canceled", "wontfix"})) {
        return theme.textSecondary;
    }
    // Unknown statuses share investigate's colour.
    return theme.attachmentTint;
}

StatusBadgeData serverStatusBadge(std::string_view status, const Theme& theme) {
    // The key uses the lowered status, so statuses differing only in case share one key, while the
    // text is humanized from the raw status.
    return {"server:" + unicode::lowercased(status), humanizedStatus(status),
            serverStatusColor(status, theme)};
}

std::optional<StatusBadgeData> localStatusBadge(QueueItemStatus status, const Theme& theme) {
    QColor color;
    switch (status) {
    case QueueItemStatus::queued:
    case QueueItemStatus::codexCompleted:
    case QueueItemStatus::completed:
        // These statuses show no local badge at all.
        return std::nullopt;
    case QueueItemStatus::waitingForMapping:
        color = theme.systemOrange;
        break;
    case QueueItemStatus::waitingForCapacity:
    case QueueItemStatus::startingCodex:
    case QueueItemStatus::running:
        color = theme.link;
        break;
    case QueueItemStatus::awaitingUserInput:
        color = theme.attachmentTint;
        break;
    case QueueItemStatus::failed:
        color = theme.systemRed;
        break;
    case QueueItemStatus::cancelled:
        color = theme.textSecondary;
        break;
    }
    const std::string raw = rawValue(status);
    // The key and the text both come from the status's raw value, for example "local:" followed by
    // that value.
    return StatusBadgeData{"local:" + raw, humanizedStatus(raw), color};
}

StatusBadgeData mergeConflictBadge(const Theme& theme) {
    // A fixed key, so a conflicts badge never clashes with a status badge.
    return {"local:merge-conflicts", "conflicts", theme.systemRed};
}

bool isOpenStatus(std::string_view status) {
    // The check ignores case, as serverStatusColor does.
    return unicode::lowercased(status) == "open";
}

} // namespace ostrel
