#pragma once

#include "Common/DateTime.h"

#include <QString>
#include <memory>
#include <optional>
#include <string>

namespace ostrel {

// Dates as the rows show them: date only, in ICU's medium style ("Dec 13, 2026" in English
// (United States)), in the user's locale and time zone unless others are named.
class MediumDate {
public:
    explicit MediumDate(const std::optional<std::string>& locale = std::nullopt,
                        const std::optional<std::string>& timeZone = std::nullopt);
    // The date with its time, both in the medium style ("Dec 13, 2026, 10:00:00 AM").
    static MediumDate withTime(const std::optional<std::string>& locale = std::nullopt,
                               const std::optional<std::string>& timeZone = std::nullopt);
    ~MediumDate();
    MediumDate(MediumDate&&) noexcept;
    MediumDate& operator=(MediumDate&&) noexcept;

    QString format(TimePoint time) const;

private:
    MediumDate(bool withTime, const std::optional<std::string>& locale,
               const std::optional<std::string>& timeZone);

    struct Formatter; // ICU's, kept out of this header
    std::unique_ptr<Formatter> format_;
};

} // namespace ostrel
