#pragma once

#include "Backend/WireRecords.h"
#include "Common/Uuid.h"

#include <QString>
#include <cstddef>
#include <optional>
#include <vector>

// What the new-bug sheet decides: the order of its apps, which one is chosen, and whether it
// can file. Pure functions.
namespace ostrel::NewBugChoices {

// By name, in the user's locale, ignoring case; apps whose names compare equal keep the
// model's order.
std::vector<BKAppDTO> sortedApps(const std::vector<BKAppDTO>& apps);

// Where the chosen app stands: the first when none is chosen, none when the chosen id is no
// app's.
std::optional<std::size_t> selectedAppIndex(const std::vector<BKAppDTO>& sorted,
                                            const std::optional<Uuid>& selectedAppID);

// The chosen app: the first when none is chosen, none when the chosen id is no app's.
std::optional<BKAppDTO> selectedApp(const std::vector<BKAppDTO>& sorted,
                                    const std::optional<Uuid>& selectedAppID);

// The app the sheet opens with: the one already chosen while it is listed, else the inbox's
// app filter while it is listed, else the first app.
std::optional<Uuid> defaultAppID(const std::vector<BKAppDTO>& sorted,
                                 const std::optional<Uuid>& selectedAppID,
                                 const std::optional<Uuid>& inboxAppID);

// An app is chosen, the title holds more than blanks, and no filing runs.
bool canSubmit(const std::optional<BKAppDTO>& app, const QString& title, bool isSubmitting);

} // namespace ostrel::NewBugChoices
