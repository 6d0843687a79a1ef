/*
 * Composes the message text of DecodingError from its kind, key path and description, and parses
 * response bodies into nlohmann JSON. parseBackendBody turns an empty body, one nested too deeply,
 * or text that is no JSON into dataCorrupted errors; the nesting bound is enforced from the
 * parser's callback, which throws through the parse.
 */
#include "Backend/WireDecoding.h"

namespace ostrel {
namespace {

std::string composeMessage(DecodingError::Kind kind, const std::string& keyPath,
                           const std::string& description) {
    // Example: keyNotFound at "bugs[2].id" reads Missing key "bugs[2].id"., and with an empty
    // path, Missing key the top level.
    const std::string where = keyPath.empty() ? "the top level" : "\"" + keyPath + "\"";
    switch (kind) {
    case DecodingError::Kind::keyNotFound:
        return "Missing key " + where + ".";
    case DecodingError::Kind::valueNotFound:
        return "Null at " + where + ": " + description + ".";
    case DecodingError::Kind::typeMismatch:
        return "Wrong type at " + where + ": " + description + ".";
    case DecodingError::Kind::dataCorrupted:
        break;
    }
    // A dataCorrupted message is the description alone, or with the quoted path appended, such as
    // a rejected date text followed by (at "created_at").
    return keyPath.empty() ? description : description + " (at " + where + ")";
}

} // namespace

DecodingError::DecodingError(Kind kind, std::string keyPath, std::string description)
    : std::runtime_error(composeMessage(kind, keyPath, description)), kind_(kind),
      keyPath_(std::move(keyPath)), description_(std::move(description)) {}

nlohmann::json parseBackendBody(std::string_view body) {
    if (body.empty()) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, {},
                            "The backend's answer is empty.");
    }
    // Metadata is turned into nested values recursively; a bound on nesting keeps a hostile
    // answer from exhausting the stack.
    constexpr int maximumDepth = 512;
    // The callback sees every container as it opens, with the depth the parser reports, and
    // refuses one at 512 or deeper before the value tree grows further; returning true keeps every
    // value, so none is filtered.
    const auto limitDepth = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        if ((event == nlohmann::json::parse_event_t::object_start ||
             event == nlohmann::json::parse_event_t::array_start) &&
            depth >= maximumDepth) {
            throw DecodingError(DecodingError::Kind::dataCorrupted, {},
                                "The backend's answer is nested too deeply.");
        }
        return true;
    };
    // With exceptions off, a syntax error yields a discarded value instead of a parse_error, while
    // the DecodingError thrown by the callback still propagates.
    auto json = nlohmann::json::parse(body, limitDepth, false);
    if (json.is_discarded()) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, {},
                            "The backend's answer is not valid JSON.");
    }
    return json;
}

} // namespace ostrel
