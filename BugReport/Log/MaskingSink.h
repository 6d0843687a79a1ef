#pragma once

#include <mutex>
#include <spdlog/sinks/dist_sink.h>

namespace bravik {

// Hands every message, masked by LogMasking::masked, to the sinks added to it. Loggers write
// to this sink alone, so that no sink ever sees a secret.
class MaskingSink final : public spdlog::sinks::dist_sink<std::mutex> {
protected:
    void sink_it_(const spdlog::details::log_msg& message) override;
};

} // namespace bravik
