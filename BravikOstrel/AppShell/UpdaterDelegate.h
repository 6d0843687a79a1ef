#pragma once

#include "Runtime/Preferences.h"

#include <memory>
#include <set>
#include <string>

namespace ostrel {

// Answers the updater's one question: which channels, besides releases published without one,
// it may offer. It reads the stored "UpdateChannel" at every call, so a new choice on the
// Updates page takes effect at the next check.
class UpdaterDelegate final {
public:
    explicit UpdaterDelegate(std::shared_ptr<Preferences> preferences);

    std::set<std::string> allowedUpdateChannels() const;

private:
    std::shared_ptr<Preferences> preferences_;
};

} // namespace ostrel
