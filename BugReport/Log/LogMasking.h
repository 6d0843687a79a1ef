#pragma once

#include <string>
#include <string_view>

// The one masking function of the process's log. Every sink receives a message only after it
// (see MaskingSink), so no secret is ever printed or kept.
namespace bravik::LogMasking {

// What a hidden value becomes.
inline constexpr std::string_view mask = "<redacted>";

// The text with its secrets hidden:
// - the credential after "Bearer " and "BRAVIK_ADMIN_TOKEN=" (up to a blank or a quote);
// - the header value after "Authorization:" and "x-api-key:" (up to the end of the line or a
//   quote); a value in quotes up to its closing quote;
// - every registered secret, wherever it appears;
// - the user info of a URL ("https://user:password@host" gives "https://<redacted>@host").
// Names are matched without regard to case.
std::string masked(std::string_view text);

// Hides the value from now on wherever it appears (the admin token, the report API key). An
// empty value is ignored. Any thread may call.
void registerSecret(std::string_view secret);

} // namespace bravik::LogMasking
