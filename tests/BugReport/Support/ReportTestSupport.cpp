#include "BugReport/Support/ReportTestSupport.h"

#include <fstream>

namespace bravik::testing {

void makeFile(const std::filesystem::path& path, std::uintmax_t size) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).close();
    std::filesystem::resize_file(path, size);
}

void writeFile(const std::filesystem::path& path, const std::string& contents) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

} // namespace bravik::testing
