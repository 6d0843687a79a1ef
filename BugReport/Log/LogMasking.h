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
// - every registered secret: one of 8 characters or more wherever it appears, a shorter one
//   where it stands as a word of its own (between characters that are not letters or digits);
// - the user info of a URL ("https://user:password@host" gives "https://<redacted>@host").
// Names are matched without regard to case.
std::string masked(std::string_view text);

// The text with only the user info of its URLs hidden, by the rule `masked` follows: for values
// that are recorded rather than logged, such as an agent's environment ("postgres://user:pw@db"
// gives "postgres://<redacted>@db").
std::string withURLUserInfoMasked(std::string_view text);

// Hides the value from now on (the admin token, the report API key in use). An empty value is
// ignored. Any thread may call.
void registerSecret(std::string_view secret);

// Takes back one registration of the value: it stays hidden while another holds it (the same
// text may be both the admin token and an API key).
void unregisterSecret(std::string_view secret);

} // namespace bravik::LogMasking
