/*
 * Passes the stored "UpdateChannel" value, absent or not, to UpdateChannels::allowedUpdateChannels
 * at each call.
 */
#include "AppShell/UpdaterDelegate.h"

#include "AppShell/UpdateChannel.h"

namespace ostrel {

UpdaterDelegate::UpdaterDelegate(std::shared_ptr<Preferences> preferences)
    : preferences_(std::move(preferences)) {}

std::set<std::string> UpdaterDelegate::allowedUpdateChannels() const {
    return UpdateChannels::allowedUpdateChannels(preferences_->text(PreferenceKey::updateChannel));
}

} // namespace ostrel
