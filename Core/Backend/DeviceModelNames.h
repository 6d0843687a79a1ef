#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// Marketing names of the hardware model identifiers that bug reports carry ("iPhone15,2").
namespace DeviceModelNames {

// The marketing name of the trimmed identifier; nothing for an absent, blank or unknown one.
// Identifiers match exactly, case-sensitively.
std::optional<std::string> name(std::optional<std::string_view> identifier);

// The device label of a report: a reported device name wins over the table, and the
// identifier follows in parentheses unless it is the whole label ("Ann's phone (iPhone15,2)",
// "iPhone 14 Pro (iPhone15,2)", "iPhone99,1"). Nothing when neither is given.
std::optional<std::string> displayName(std::optional<std::string_view> identifier,
                                       std::optional<std::string_view> name);

} // namespace DeviceModelNames
} // namespace ostrel
