/*
 * Builds both loggers once, behind a function-local static, so that they share one masking sink,
 * which forwards every message to standard error and to the shared log ring; `app()` and `ui()`
 * only dereference them.
 */
#include "Runtime/Logging.h"

#include "Log/LogRing.h"
#include "Log/MaskingSink.h"

#include <memory>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace ostrel::Log {
namespace {

struct Loggers {
    std::shared_ptr<spdlog::logger> app;
    std::shared_ptr<spdlog::logger> ui;
};

// Registering the logger lets spdlog find it by name as well.
std::shared_ptr<spdlog::logger> makeLogger(const char* name,
                                           const std::shared_ptr<spdlog::sinks::sink>& sink) {
    auto logger = std::make_shared<spdlog::logger>(name, sink);
    logger->set_level(spdlog::level::info);
    spdlog::register_logger(logger);
    return logger;
}

const Loggers& loggers() {
    // A static local is initialised once even when the first calls come from several threads.
    static const Loggers created = [] {
        auto sink = std::make_shared<bravik::MaskingSink>();
        sink->add_sink(std::make_shared<spdlog::sinks::stderr_sink_mt>());
        sink->add_sink(bravik::LogRing::shared());
        Loggers made{makeLogger("app", sink), makeLogger("ui", sink)};
        // Messages sent through spdlog's free functions then reach the same sinks.
        spdlog::set_default_logger(made.app);
        return made;
    }();
    return created;
}

} // namespace

spdlog::logger& app() {
    return *loggers().app;
}

spdlog::logger& ui() {
    return *loggers().ui;
}

} // namespace ostrel::Log
