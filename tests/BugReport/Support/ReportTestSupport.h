#pragma once

#include "Upload/ReportEnvironment.h"

#include <QTest>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace ostrel::testing {
class TestBackend;
}

namespace bravik::testing {

// A limit that only keeps a broken test from hanging, never a measure of speed.
inline constexpr int patienceMilliseconds = 20'000;

// Waits, running the GUI thread's events, until the condition holds; whether it did.
template <typename Condition> bool eventually(Condition condition) {
    return QTest::qWaitFor(condition, patienceMilliseconds);
}

// 2026-03-01T10:20:30.456Z
inline std::chrono::system_clock::time_point fixedTime() {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(1772360430456));
}

inline ReportFacts fixedFacts() {
    return {"org.example.Notes", "Notes",       "1.4.2",  std::nullopt,
            "Linux 6.1.0",       "ThinkPad X1", "devbox", "en_US"};
}

// Fixed facts, time and boundary.
inline ReportEnvironment fixedEnvironment() {
    ReportEnvironment environment;
    environment.facts = fixedFacts;
    environment.now = fixedTime;
    environment.session.makeMultipartBoundary = [] {
        return std::string("Boundary-0F6B2C1E-7A3D-4E5F-9A8B-1C2D3E4F5A6B");
    };
    return environment;
}

inline constexpr const char* reportAppID = "9B2D7F10-3C4E-4A5B-8C6D-7E8F9A0B1C2D";

// The test backend's seed: the app "org.example.Notes", which reports with the key.
inline nlohmann::json seedWithReportKey(const char* key) {
    return {
        {"apps", {{{"id", reportAppID}, {"bundle_id", "org.example.Notes"}, {"name", "Notes"}}}},
        {"api_keys", {{key, reportAppID}}}};
}

// A file of the size (sparse: it takes no room), made with its folders.
void makeFile(const std::filesystem::path& path, std::uintmax_t size);
void writeFile(const std::filesystem::path& path, const std::string& contents);

// The log that the backend keeps of the bug, as the link of the bug's detail downloads it;
// "(no log)" when there is none.
std::string uploadedLog(const ostrel::testing::TestBackend& backend, const std::string& bugID);

} // namespace bravik::testing
