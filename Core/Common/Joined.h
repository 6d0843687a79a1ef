#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// The parts in their order with the separator between each two.
inline std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (const std::string& part : parts) {
        if (&part != &parts.front()) {
            text += separator;
        }
        text += part;
    }
    return text;
}

} // namespace ostrel
