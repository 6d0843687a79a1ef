#pragma once

#include "Backend/HTTPSession.h"
#include "Upload/ReportFacts.h"

#include <chrono>
#include <functional>

namespace bravik {

// What a report reads of the world besides its configuration: the facts of the application
// and the machine, the clock, and how the request travels (60 s idle limit, a new boundary for
// every body). Tests fix them.
struct ReportEnvironment {
    std::function<ReportFacts()> facts = ReportFacts::current;
    std::function<std::chrono::system_clock::time_point()> now = [] {
        return std::chrono::system_clock::now();
    };
    ostrel::HTTPSession session;
};

} // namespace bravik
