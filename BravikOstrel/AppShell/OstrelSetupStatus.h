#pragma once

#include "AppShell/CodexExecutableResolver.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

class AppModel;

// The four desktop permissions the application asks for itself, in this order.
enum class OstrelPermissionKind { accessibility, screenRecording, fullDiskAccess, automation };

inline constexpr std::array allOstrelPermissionKinds = {
    OstrelPermissionKind::accessibility, OstrelPermissionKind::screenRecording,
    OstrelPermissionKind::fullDiskAccess, OstrelPermissionKind::automation};

// A fix a checklist row can perform: point the application at the agent application's CLI.
enum class OstrelSetupAction { useCodexAppBundledCLI };

// The ten items of the setup checklist, in checklist order. Raw values are the case names.
enum class OstrelSetupItemID {
    ostrelAccessibility,
    ostrelScreenRecording,
    ostrelFullDiskAccess,
    ostrelAutomation,
    codexCLI,
    codexVersionMatch,
    codexAccessibility,
    computerUsePlugin,
    computerUseAccessibility,
    computerUseScreenRecording,
};

std::string_view rawValue(OstrelSetupItemID id);
std::optional<OstrelSetupItemID> parseOstrelSetupItemID(std::string_view text);

struct OstrelSetupItem {
    OstrelSetupItemID id = OstrelSetupItemID::codexCLI;
    std::string title;       // the row's heading and the name in the queue gate's refusal
    std::string detail;      // why it matters, where a thing was found, or what is wrong
    std::string systemImage; // the symbol beside the item
    bool isComplete = false;
    bool isRequired = true;
    std::optional<OstrelPermissionKind> requestPermission;
    std::optional<OstrelPermissionKind> settingsPermission;
    std::optional<OstrelSetupAction> setupAction;
    // Cannot be verified now and must not block the queue; never set on a complete item.
    bool isDeferred = false;

    bool operator==(const OstrelSetupItem&) const = default;
};

// What the checklist's probes look at, taken on the GUI thread (the preferences live there)
// so that the probes can run on a worker.
struct SetupProbeContext {
    // The search that every launch of the agent uses, so that the checklist names the very
    // file that sessions run.
    CodexExecutableResolver resolver;
    std::optional<std::string> codexPath; // the preference "codexPath", when stored

    // The model's. GUI thread.
    static SetupProbeContext of(const AppModel& model);
};

// The setup checklist: ten items, built anew from live probes every time it is needed. It
// gates the start of queue sessions and fills the Permissions page.
struct OstrelSetupStatus {
    std::vector<OstrelSetupItem> items;

    // Runs every probe and builds the ten items; never fails. It blocks (it may start
    // programs), so the GUI calls it on a worker.
    static OstrelSetupStatus current(const SetupProbeContext& context);

    // The required items neither complete nor deferred, in checklist order: queue sessions
    // may start when there is none.
    std::vector<OstrelSetupItem> blockingItems() const;
    int requiredCount() const;
    // Required items that are complete or deferred.
    int satisfiedRequiredCount() const;

    bool operator==(const OstrelSetupStatus&) const = default;
};

// The item with its identity, title and symbol, required, and nothing else set.
OstrelSetupItem baseSetupItem(OstrelSetupItemID id);

// The checklist's item for the agent CLI, which every platform checks the same way: complete
// with "Found at <path>." when the CLI was found, else incomplete with the install text.
OstrelSetupItem codexCLIItem(const std::optional<std::string>& cliPath,
                             const CodexSearchPlaces& places = {});

} // namespace ostrel
