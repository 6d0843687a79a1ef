#pragma once

#include "Backend/HTTPSession.h"

#include <atomic>
#include <string>

namespace ostrel {

// Fetches an attachment's link with a plain GET (no token, no header of the application's) into
// the file. The bytes go to a temporary file beside it, which replaces it only after a
// complete 2xx answer; on any failure the file stays as it was and the temporary is gone.
// Blocks: run it on a worker. Throws BackendError (a link that is not http or https, or
// `server` with the status and an empty body for an answer outside 2xx), TransportError, or
// std::runtime_error saying what the file system refused.
void downloadToFile(const std::string& url, const std::string& destination,
                    const HTTPSession& session, const std::atomic<bool>* cancelled);

} // namespace ostrel
