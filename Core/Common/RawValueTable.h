#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ostrel {

// The raw texts of an enumeration that is stored and coded by name. Look-ups are exact and
// case-sensitive.
template <typename Enum, std::size_t Count> struct RawValueTable {
    std::array<std::pair<Enum, std::string_view>, Count> entries;

    constexpr std::string_view name(Enum value) const {
        for (const auto& [candidate, text] : entries) {
            if (candidate == value) {
                return text;
            }
        }
        return {};
    }

    constexpr std::optional<Enum> parse(std::string_view text) const {
        for (const auto& [candidate, candidateText] : entries) {
            if (candidateText == text) {
                return candidate;
            }
        }
        return std::nullopt;
    }

    // A JSON string holding one of the raw values; anything else fails as corrupt data.
    Enum fromJson(const nlohmann::json& json) const {
        if (json.is_string()) {
            if (const auto value = parse(json.get_ref<const std::string&>())) {
                return *value;
            }
        }
        throw nlohmann::json::type_error::create(302, "unknown raw value " + json.dump(), &json);
    }
};

} // namespace ostrel
