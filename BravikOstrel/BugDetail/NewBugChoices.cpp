/*
 * Pure helpers for the new-bug sheet: they sort the apps by name, find the chosen app by id in
 * that sorted list, pick the app the sheet opens with, and decide whether it can file. sortedApps
 * produces the list the others take as `sorted`. selectedApp is selectedAppIndex followed by a
 * lookup in the same list.
 */
#include "BugDetail/NewBugChoices.h"

#include "Common/Unicode.h"

#include <QCollator>
#include <algorithm>

namespace ostrel::NewBugChoices {
namespace {

// True when any app in the list has this id; it checks that a remembered id is still listed.
bool lists(const std::vector<BKAppDTO>& apps, const Uuid& id) {
    return std::any_of(apps.begin(), apps.end(), [&](const BKAppDTO& app) { return app.id == id; });
}

} // namespace

std::vector<BKAppDTO> sortedApps(const std::vector<BKAppDTO>& apps) {
    // A default-constructed collator compares in the default locale.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<BKAppDTO> sorted = apps;
    // stable_sort keeps the input order of names the collator compares equal under
    // case-insensitive comparison.
    std::stable_sort(sorted.begin(), sorted.end(), [&](const BKAppDTO& a, const BKAppDTO& b) {
        return collator.compare(QString::fromStdString(a.name), QString::fromStdString(b.name)) < 0;
    });
    return sorted;
}

std::optional<std::size_t> selectedAppIndex(const std::vector<BKAppDTO>& sorted,
                                            const std::optional<Uuid>& selectedAppID) {
    if (!selectedAppID) {
        // No id means the first entry, or none when the list is empty.
        return sorted.empty() ? std::nullopt : std::optional<std::size_t>(0);
    }
    const auto found = std::find_if(sorted.begin(), sorted.end(),
                                    [&](const BKAppDTO& app) { return app.id == *selectedAppID; });
    // An id that matches no app gives none instead of falling back to the first entry.
    return found == sorted.end() ? std::nullopt
                                 : std::optional(static_cast<std::size_t>(found - sorted.begin()));
}

std::optional<BKAppDTO> selectedApp(const std::vector<BKAppDTO>& sorted,
                                    const std::optional<Uuid>& selectedAppID) {
    const auto at = selectedAppIndex(sorted, selectedAppID);
    return at ? std::optional(sorted[*at]) : std::nullopt;
}

std::optional<Uuid> defaultAppID(const std::vector<BKAppDTO>& sorted,
                                 const std::optional<Uuid>& selectedAppID,
                                 const std::optional<Uuid>& inboxAppID) {
    // The order of preference is the sheet's own choice, then the inbox id, then the first app,
    // and each id counts only while it is listed.
    if (selectedAppID && lists(sorted, *selectedAppID)) {
        return selectedAppID;
    }
    if (inboxAppID && lists(sorted, *inboxAppID)) {
        return inboxAppID;
    }
    return sorted.empty() ? std::nullopt : std::optional(sorted.front().id);
}

bool canSubmit(const std::optional<BKAppDTO>& app, const QString& title, bool isSubmitting) {
    // The title is trimmed as a std::string, so a title of only spaces or newlines cannot be
    // filed.
    return app && !isSubmitting && !unicode::trimWhitespaceAndNewlines(title.toStdString()).empty();
}

} // namespace ostrel::NewBugChoices
