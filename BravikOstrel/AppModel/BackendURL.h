#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostrel::BackendURL {

// The backend URL until the user enters one: any fixed https origin serves, and the
// credentials screen shows it as the URL field's placeholder.
inline constexpr std::string_view defaultOrigin = "https://bravik.example.com";

// The backend base URL as every request, the keychain account and the bug links use it: the
// typed text trimmed, parsed, refused without a scheme or a host, with a path of just "/"
// dropped and then one trailing "/" removed. Nothing when it does not parse.
std::optional<std::string> normalized(std::string_view typed);

// A URL without its user name and password, which must not reach the screen, the queue's
// links, goals and transcripts. Text that does not parse as a URL with user info is kept.
std::string withoutUserInfo(std::string_view url);

// The base of the bugs' web links: the normalised base URL without user info.
std::optional<std::string> linkBase(std::string_view typed);

// The bug's web page: "/v1/bugs/view/" and the short id, as one path segment, below the
// link base's own path.
std::optional<std::string> bugWebURL(std::string_view typedBaseURL, std::string_view bugID);

} // namespace ostrel::BackendURL
