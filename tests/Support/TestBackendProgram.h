#pragma once

#include <string>

namespace ostrel::testing {

// The test backend as a program (tools/test_backend), for TestBackendProcess.
std::string testBackendPath();

} // namespace ostrel::testing
