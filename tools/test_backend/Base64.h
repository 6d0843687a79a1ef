#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostrel::testing {

// Standard base64 (RFC 4648, with "=" padding), for bytes that JSON cannot carry as text.
std::string base64Encoded(std::string_view bytes);
// Nothing when the text is not padded standard base64.
std::optional<std::string> base64Decoded(std::string_view text);

} // namespace ostrel::testing
