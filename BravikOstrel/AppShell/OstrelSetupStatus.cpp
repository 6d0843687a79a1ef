/*
 * Holds the checklist's fixed data, the raw name and the title and symbol of each item ID,
 * together with the filtering and counting of OstrelSetupStatus and the agent CLI's item. A single
 * predicate, blocks, decides which items stop queue sessions, and the two counts use the same
 * required, complete and deferred flags.
 */
#include "AppShell/OstrelSetupStatus.h"

#include "AppModel/AppModel.h"
#include "Common/RawValueTable.h"

#include <algorithm>

namespace ostrel {
namespace {

// Raw names equal the case names; the one table serves both rawValue and parseOstrelSetupItemID.
constexpr RawValueTable<OstrelSetupItemID, 10> itemNames{{{
    {OstrelSetupItemID::ostrelAccessibility, "ostrelAccessibility"},
    {OstrelSetupItemID::ostrelScreenRecording, "ostrelScreenRecording"},
    {OstrelSetupItemID::ostrelFullDiskAccess, "ostrelFullDiskAccess"},
    {OstrelSetupItemID::ostrelAutomation, "ostrelAutomation"},
    {OstrelSetupItemID::codexCLI, "codexCLI"},
    {OstrelSetupItemID::codexVersionMatch, "codexVersionMatch"},
    {OstrelSetupItemID::codexAccessibility, "codexAccessibility"},
    {OstrelSetupItemID::computerUsePlugin, "computerUsePlugin"},
    {OstrelSetupItemID::computerUseAccessibility, "computerUseAccessibility"},
    {OstrelSetupItemID::computerUseScreenRecording, "computerUseScreenRecording"},
}}};

struct ItemLook {
    OstrelSetupItemID id;
    std::string_view title;
    std::string_view systemImage;
};

// One row per item ID; baseSetupItem finds its row by linear search and uses it directly, so every
// ID needs a row here.
constexpr std::array<ItemLook, 10> itemLooks{{
    {OstrelSetupItemID::ostrelAccessibility, "Ostrel Accessibility", "figure.wave"},
    {OstrelSetupItemID::ostrelScreenRecording, "Ostrel Screen Recording", "rectangle.dashed"},
    {OstrelSetupItemID::ostrelFullDiskAccess, "Ostrel Full Disk Access", "internaldrive"},
    {OstrelSetupItemID::ostrelAutomation, "Ostrel Automation", "gearshape.2"},
    {OstrelSetupItemID::codexCLI, "Codex CLI Installed", "terminal"},
    {OstrelSetupItemID::codexVersionMatch, "Codex App/CLI Version Match",
     "arrow.triangle.2.circlepath"},
    {OstrelSetupItemID::codexAccessibility, "Codex App Accessibility",
     "app.connected.to.app.below.fill"},
    {OstrelSetupItemID::computerUsePlugin, "Computer Use Plugin Installed",
     "cursorarrow.motionlines"},
    {OstrelSetupItemID::computerUseAccessibility, "Computer Use Accessibility", "hand.tap"},
    {OstrelSetupItemID::computerUseScreenRecording, "Computer Use Screen Recording",
     "camera.viewfinder"},
}};

// Optional items never block, and neither do deferred ones, even when incomplete.
bool blocks(const OstrelSetupItem& item) {
    return item.isRequired && !item.isComplete && !item.isDeferred;
}

} // namespace

std::string_view rawValue(OstrelSetupItemID id) {
    return itemNames.name(id);
}

std::optional<OstrelSetupItemID> parseOstrelSetupItemID(std::string_view text) {
    return itemNames.parse(text);
}

// Read on the caller's thread; the context holds the resolver and the preference as its own
// values, so probes run from it on a worker do not read the model.
SetupProbeContext SetupProbeContext::of(const AppModel& model) {
    return {model.codexExecutableResolver(), model.defaults()->text(PreferenceKey::codexPath)};
}

std::vector<OstrelSetupItem> OstrelSetupStatus::blockingItems() const {
    std::vector<OstrelSetupItem> blocking;
    // copy_if keeps checklist order.
    std::copy_if(items.begin(), items.end(), std::back_inserter(blocking), blocks);
    return blocking;
}

int OstrelSetupStatus::requiredCount() const {
    return static_cast<int>(std::count_if(items.begin(), items.end(),
                                          [](const auto& item) { return item.isRequired; }));
}

// With 10 required items of which 6 are complete and 2 deferred, this gives 8, while blockingItems
// returns the other 2.
int OstrelSetupStatus::satisfiedRequiredCount() const {
    return static_cast<int>(std::count_if(items.begin(), items.end(), [](const auto& item) {
        return item.isRequired && (item.isComplete || item.isDeferred);
    }));
}

// The defaults of OstrelSetupItem leave the item required, incomplete and without actions.
OstrelSetupItem baseSetupItem(OstrelSetupItemID id) {
    const auto look = std::find_if(itemLooks.begin(), itemLooks.end(),
                                   [id](const auto& row) { return row.id == id; });
    OstrelSetupItem item;
    item.id = id;
    item.title = look->title;
    item.systemImage = look->systemImage;
    return item;
}

OstrelSetupItem codexCLIItem(const std::optional<std::string>& cliPath,
                             const CodexSearchPlaces& places) {
    OstrelSetupItem item = baseSetupItem(OstrelSetupItemID::codexCLI);
    // Complete exactly when a path was found; the path itself is only shown in the detail.
    item.isComplete = cliPath.has_value();
    if (cliPath) {
        item.detail = "Found at " + *cliPath + ".";
        return item;
    }
    // With folders "/usr/local/bin and /usr/bin" the detail ends "on PATH and in /usr/local/bin
    // and /usr/bin."; with no folders it ends "on PATH.".
    const std::string folders = searchedFoldersText(places);
    item.detail = "Install Codex, or set the preference codexPath to the codex executable's path. "
                  "Without it, Ostrel looks for codex on PATH" +
                  (folders.empty() ? std::string() : " and in " + folders) + ".";
    return item;
}

} // namespace ostrel
