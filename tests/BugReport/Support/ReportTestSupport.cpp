/*
 * Helpers for the report tests that make files on disk and read back the log stored for a bug,
 * over HTTP from the test backend.
 */
#include "BugReport/Support/ReportTestSupport.h"

#include "Backend/BugID.h"
#include "test_backend/TestBackend.h"

#include <fstream>
#include <httplib.h>

namespace bravik::testing {

void makeFile(const std::filesystem::path& path, std::uintmax_t size) {
    std::filesystem::create_directories(path.parent_path());
    // Creating the empty file and then resizing it gives the requested size without writing any
    // bytes.
    std::ofstream(path, std::ios::binary).close();
    std::filesystem::resize_file(path, size);
}

void writeFile(const std::filesystem::path& path, const std::string& contents) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

// Fetches the bug's detail by its normalized id and takes its log_url. Only when that link starts
// with this backend's base URL is the rest of the path downloaded. A failed request or a foreign
// link gives "(no log)".
std::string uploadedLog(const ostrel::testing::TestBackend& backend, const std::string& bugID) {
    httplib::Client client("127.0.0.1", backend.port());
    const auto detail = client.Get("/v1/bugs/" + ostrel::BugID::normalized(bugID));
    const std::string link = detail && detail->status == 200
                                 ? nlohmann::json::parse(detail->body).value("log_url", "")
                                 : "";
    if (!link.starts_with(backend.baseURL())) {
        return "(no log)";
    }
    const auto log = client.Get(link.substr(backend.baseURL().size()));
    return log && log->status == 200 ? log->body : "(no log)";
}

} // namespace bravik::testing
