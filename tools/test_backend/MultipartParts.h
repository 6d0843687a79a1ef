#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::testing {

struct MultipartPart {
    std::string name;
    std::optional<std::string> filename;
    std::optional<std::string> contentType;
    std::string content;
};

// The boundary parameter of a "multipart/form-data; boundary=..." content type.
std::optional<std::string> multipartBoundary(std::string_view contentType);

// Splits a multipart/form-data body into its parts; nothing for a malformed body.
std::optional<std::vector<MultipartPart>> parseMultipart(std::string_view body,
                                                         std::string_view boundary);

} // namespace ostrel::testing
