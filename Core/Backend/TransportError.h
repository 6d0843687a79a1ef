#pragma once

#include <stdexcept>

namespace ostrel {

// A request that got no HTTP answer: connection refused, host not found, TLS failure, or
// no data moving for longer than the idle limit. `what()` says which.
class TransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace ostrel
