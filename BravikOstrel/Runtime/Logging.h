#pragma once

#include <spdlog/logger.h>

// The application's two loggers. Each is created on first use, once, from any thread, with
// its sinks: standard error and the report library's log ring, both behind the one masking
// function, at level info and up. The "app" logger is also spdlog's default logger.
namespace ostrel::Log {

spdlog::logger& app();
spdlog::logger& ui();

} // namespace ostrel::Log
