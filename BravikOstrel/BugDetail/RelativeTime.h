#pragma once

#include "Common/DateTime.h"

#include <QString>
#include <memory>
#include <optional>
#include <string>

namespace ostrel {

// A time as far from now as it is, in ICU's relative style ("5 minutes ago", "in 2 hours"),
// in the largest unit that fits whole; the user's locale unless another is named.
class RelativeTime {
public:
    explicit RelativeTime(const std::optional<std::string>& locale = std::nullopt);
    ~RelativeTime();
    RelativeTime(RelativeTime&&) noexcept;
    RelativeTime& operator=(RelativeTime&&) noexcept;

    QString format(TimePoint time, TimePoint now) const;

private:
    struct Formatter; // ICU's, kept out of this header
    std::unique_ptr<Formatter> format_;
};

} // namespace ostrel
