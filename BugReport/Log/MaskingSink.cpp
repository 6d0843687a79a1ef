#include "Log/MaskingSink.h"

#include "Log/LogMasking.h"

#include <string>

namespace bravik {

void MaskingSink::sink_it_(const spdlog::details::log_msg& message) {
    const std::string text =
        LogMasking::masked(std::string_view(message.payload.data(), message.payload.size()));
    spdlog::details::log_msg maskedMessage(message);
    maskedMessage.payload = spdlog::string_view_t(text.data(), text.size());
    dist_sink::sink_it_(maskedMessage);
}

} // namespace bravik
