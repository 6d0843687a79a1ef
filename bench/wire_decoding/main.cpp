// Decoding of the backend's bug lists, against Python's json.loads on the same bytes.
//
// Three pages of 500 bug summaries as the backend sends them (every key, nulls, nested
// metadata, escapes and text outside ASCII; about 580 kB a page) are decoded into records as
// strictly as the client does. Each round times the three pages here (after one untimed pass,
// as Python's pages are fresh from reading), then has one Python process time json.loads of
// the same three files (its start-up is not counted); the figures are medians over the
// rounds. The last line is "ratio_vs_python_json: X", the decoder's time
// divided by Python's: below 1 is faster.
//
// Full run (a release build):
//   cmake --build build/release --target wire_decoding
//   build/release/bench/wire_decoding/wire_decoding 500 9
// The arguments are the bugs per page and the number of rounds.

#include "Backend/WireDecoding.h"
#include "Backend/WireRecords.h"
#include "Support/Measure.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

using namespace ostrel;
using namespace ostrel::bench;

namespace {

const char* const pythonTimer = R"(
import json, sys, time
pages = [open(path, 'rb').read() for path in sys.argv[1:]]
start = time.perf_counter()
for page in pages:
    json.loads(page)
print(time.perf_counter() - start)
)";

std::string hex(std::size_t value, int width) {
    char text[32];
    std::snprintf(text, sizeof text, "%0*zx", width, value);
    return text;
}

std::string uuid(std::size_t seed) {
    return hex(seed * 2654435761u % 0xFFFFFFFFu, 8) + "-4b1c-4e5f-9a0b-" + hex(seed, 12);
}

nlohmann::json bug(std::size_t index) {
    const bool sparse = index % 3 == 0;
    const auto optional = [sparse](nlohmann::json value) {
        return sparse ? nlohmann::json() : std::move(value);
    };
    nlohmann::json metadata = {
        {"build",
         {{"number", 4100 + index}, {"configuration", "Release"}, {"flags", {"-O2", "-g"}}}},
        {"device", {{"battery", 0.87}, {"locale", "de_DE"}, {"low_power", index % 2 == 0}}},
        {"breadcrumbs",
         {{{"t", 12.5}, {"event", "tap \"Save\""}}, {{"t", 13.25}, {"event", "navigate → Notes"}}}},
        {"custom", nullptr},
    };
    return {
        {"id", uuid(index)},
        {"title", "Saved note disappears after reopening — case " + std::to_string(index)},
        {"description",
         optional("Steps:\n1. Create a note \"Einkaufsliste\" with Grüße and 日本語.\n"
                  "2. Close the app.\n3. Reopen: the note is gone.\nExpected: the note stays. "
                  "Actual: an empty list; the log shows \"sync\\tfailed\" twice. "
                  "This happens on every launch after an update, not on a fresh install. "
                  "Attached: the sync log (\u00a7 4.2) and a screen recording; the crash "
                  "reporter shows nothing, so it is no crash but lost data.")},
        {"reporter", optional("tester" + std::to_string(index) + "@example.test")},
        {"app_version", "4.2." + std::to_string(index % 10)},
        {"os_version", optional("iOS 18.1")},
        {"device_model", optional("iPhone15,2")},
        {"device_name", optional("Ann’s iPhone")},
        {"metadata", index % 7 == 0 ? nlohmann::json() : metadata},
        {"status", index % 4 == 0 ? "in_review" : "open"},
        {"pr_url", optional("https://git.example.test/notes/pull/" + std::to_string(index))},
        {"occurred_at", "2026-03-01T14:05:09.123Z"},
        {"created_at", "2026-03-01T14:05:10Z"},
        {"updated_at", "2026-03-02T08:00:00.5+02:00"},
        {"duplicate_of", nullptr},
        {"attachment_count", index % 5},
        {"comment_count", index % 9},
        {"app_id", uuid(7)},
        {"bundle_id", "com.example.notes"},
        {"app_name", "Notes"},
    };
}

std::string page(std::size_t first, std::size_t count) {
    nlohmann::json bugs = nlohmann::json::array();
    for (std::size_t index = first; index < first + count; ++index) {
        bugs.push_back(bug(index));
    }
    return nlohmann::json{{"bugs", bugs}}.dump();
}

double pythonSeconds(const std::vector<std::string>& files, const std::string& timing) {
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", pythonTimer};
    argv.insert(argv.end(), files.begin(), files.end());
    secondsToRun(argv, {"LC_ALL=C.UTF-8"}, {}, timing);
    std::ifstream in(timing);
    double seconds = 0;
    in >> seconds;
    if (seconds <= 0) {
        std::fprintf(stderr, "python3 printed no time\n");
        std::exit(1);
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    chooseAllocator();
    const long long perPage = argc > 1 ? std::atoll(argv[1]) : 500;
    const long long rounds = argc > 2 ? std::atoll(argv[2]) : 9;
    if (perPage <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: %s [bugs per page] [rounds]\n", argv[0]);
        return 2;
    }
    if (!isExecutable("/usr/bin/python3")) {
        std::fprintf(stderr, "/usr/bin/python3 is missing\n");
        return 1;
    }
    ScratchFolder folder;
    std::vector<std::string> pages;
    std::vector<std::string> files;
    std::size_t bytes = 0;
    for (std::size_t number = 0; number < 3; ++number) {
        pages.push_back(
            page(number * static_cast<std::size_t>(perPage), static_cast<std::size_t>(perPage)));
        files.push_back(folder / ("page" + std::to_string(number) + ".json"));
        std::ofstream(files.back(), std::ios::binary) << pages.back();
        bytes += pages.back().size();
    }

    std::vector<double> ours;
    std::vector<double> python;
    std::vector<double> ratios;
    std::size_t decoded = 0;
    for (long long round = 0; round < rounds; ++round) {
        // Python has just read its pages when it times them; these are made as warm.
        for (const auto& body : pages) {
            decodeBackendBody<BKBugListResponse>(body);
        }
        ours.push_back(secondsOf([&] {
            for (const auto& body : pages) {
                decoded += decodeBackendBody<BKBugListResponse>(body).bugs.size();
            }
        }));
        python.push_back(pythonSeconds(files, folder / "timing"));
        ratios.push_back(ours.back() / python.back());
    }
    if (decoded != 3 * static_cast<std::size_t>(perPage * rounds)) {
        std::fprintf(stderr, "decoded %zu bugs\n", decoded);
        return 1;
    }
    std::printf("pages: 3 of %lld bugs, %zu bytes, rounds: %lld (medians)\n", perPage, bytes,
                rounds);
    std::printf("decoder_ms: %.2f (%.0f MB/s)\n", median(ours) * 1e3,
                static_cast<double>(bytes) / median(ours) / 1e6);
    std::printf("python_json_ms: %.2f\n", median(python) * 1e3);
    std::printf("ratio_vs_python_json: %.3f\n", median(ratios));
    return 0;
}
