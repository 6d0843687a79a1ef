#pragma once

#include "Common/Uuid.h"

#include <chrono>
#include <functional>
#include <string>

namespace ostrel {

// How requests to a backend travel (the client's, and the report library's uploads). The
// application uses the defaults; tests shorten the idle limit and fix the multipart boundary.
struct HTTPSession {
    // A request is given up when no byte has moved either way for this long. A transfer
    // that keeps moving is never cut off, however long it takes.
    std::chrono::milliseconds idleLimit = std::chrono::seconds(60);
    // Makes the multipart boundary of each request; when empty, "Boundary-" followed by a
    // new random UUID.
    std::function<std::string()> makeMultipartBoundary;

    std::string newMultipartBoundary() const {
        return makeMultipartBoundary ? makeMultipartBoundary()
                                     : "Boundary-" + Uuid::random().toString();
    }
};

} // namespace ostrel
