/*
 * Maps each attempt state to its raw text and back through one shared table. rawValue,
 * parseSessionAttemptState and both JSON hooks all use it, so stored text and JSON strings always
 * agree.
 */
#include "Store/SessionAttempt.h"

#include "Common/RawValueTable.h"

namespace ostrel {
namespace {

constexpr RawValueTable<SessionAttemptState, 5> stateNames{{{
    {SessionAttemptState::created, "created"},
    {SessionAttemptState::running, "running"},
    {SessionAttemptState::completed, "completed"},
    {SessionAttemptState::failed, "failed"},
    {SessionAttemptState::exited, "exited"},
}}};

} // namespace

std::string rawValue(SessionAttemptState state) {
    return std::string(stateNames.name(state));
}

std::optional<SessionAttemptState> parseSessionAttemptState(std::string_view text) {
    return stateNames.parse(text);
}

void to_json(nlohmann::json& json, SessionAttemptState state) {
    json = rawValue(state);
}

// Failing on unknown or non-string JSON is left to the table's fromJson.
void from_json(const nlohmann::json& json, SessionAttemptState& state) {
    state = stateNames.fromJson(json);
}

} // namespace ostrel
