// The setup checklist on Linux: the desktop permissions and the agent's desktop application
// that the other items concern do not exist here, so those items are complete; the agent
// CLI is checked for real and can block the queue.

#include "AppShell/OstrelSetupStatus.h"

namespace ostrel {
namespace {

constexpr const char* notRequired = "Not required on this platform.";

} // namespace

OstrelSetupStatus OstrelSetupStatus::current(const SetupProbeContext& context) {
    OstrelSetupStatus status;
    for (int index = 0; index <= static_cast<int>(OstrelSetupItemID::computerUseScreenRecording);
         ++index) {
        const auto id = static_cast<OstrelSetupItemID>(index);
        if (id == OstrelSetupItemID::codexCLI) {
            status.items.push_back(codexCLIItem(context.resolver.codexCLIPath(context.codexPath),
                                                context.resolver.places()));
            continue;
        }
        OstrelSetupItem item = baseSetupItem(id);
        item.detail = notRequired;
        item.isComplete = true;
        status.items.push_back(std::move(item));
    }
    return status;
}

} // namespace ostrel
