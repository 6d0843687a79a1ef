/*
 * Returns the backend program's path, fixed at build time by a macro.
 */
#include "Support/TestBackendProgram.h"

namespace ostrel::testing {

std::string testBackendPath() {
    return OSTREL_TEST_BACKEND_PATH;
}

} // namespace ostrel::testing
