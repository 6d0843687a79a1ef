// What the automatic queue keeps of each session it has run, in the program as its user runs it:
// the program itself (see Support/ProgramRun.h), its main window offscreen, signed in to the test
// backend program, which holds 1,500 bugs, runs one queue session of the test agent after the
// other at its own pace: its real intervals (the backend's poll and the in-review monitor every
// 60 s), the completion comment polled every second, the agent posting its comment 100 ms after
// it has its goal. The memory is read when the warm-up has ended (20 sessions, and the first
// poll) and then at each twentieth of the rest; what stays per session is the growth.
//
// The resident memory is read as the program has it, never trimmed by the benchmark: what glibc
// keeps of freed memory is the program's memory to the system as much as what it holds. A
// reading is the lowest of five samples, taken as each of five sessions ends: what is in flight
// at one moment (a refresh of the backend's bugs being decoded) comes and goes, what the program
// keeps is in every sample. The sessions' ends are read from the program's store.
//
// Prints the setting (`allocator:` first: see chooseAllocator), a line per reading (`at_S:` the
// resident memory, the heap in use, the bytes in the log ring, SQLite's memory, the store's
// files), the pace measured (seconds a session, the backend's polls a session), the resident
// memory and heap at the first and last reading, the heap's slope, what a malloc_trim(0) after
// the last reading gives back, and last `growth_per_session_kb: X`, the least-squares slope of
// the resident memory over all readings (the goal is below 2).
//
// Full run (a release build; the sanitizer build is several times slower), with the keyring:
//   cmake --build build/release --target queue_soak test_agent test_backend
//   scripts/with-keyring.sh build/release/bench/queue_soak/queue_soak 300
// The arguments: the sessions (default 300) and the sessions of the warm-up (default 20, fewer
// than the sessions).

#include "Log/LogRing.h"
#include "Store/Database.h"
#include "Support/ProgramRun.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <vector>

using namespace ostrel;
using namespace ostrel::bench;

namespace {

// The backend holds this many bugs at least, as a real one does: each refresh reads pages of
// hundreds of them.
constexpr int backendBugs = 1'500;

// The samples of a reading (see the top).
constexpr int samplesPerReading = 5;

// How often the driver looks at the store for ended sessions.
constexpr int lookMs = 250;

// The memory at one moment.
struct Reading {
    int sessions = 0;
    long long rss = 0;  // resident
    long long heap = 0; // handed out by the allocator
    long long logRing = 0;
    long long sqlite = 0; // the store's page cache, statements and connections
    long long store = 0;  // the store's files on disk
};

double mebibytes(long long bytes) {
    return static_cast<double>(bytes) / (1 << 20);
}

long long storeBytes(const std::filesystem::path& database) {
    long long total = 0;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::error_code error;
        const auto size = std::filesystem::file_size(database.string() + suffix, error);
        total += error ? 0 : static_cast<long long>(size);
    }
    return total;
}

Reading sample(int sessions, const std::filesystem::path& database) {
    Reading reading;
    reading.sessions = sessions;
    reading.rss = statusBytes("VmRSS");
    reading.heap = static_cast<long long>(mallinfo2().uordblks);
    reading.logRing = static_cast<long long>(bravik::LogRing::shared()->byteCount());
    reading.sqlite = sqlite3_memory_used();
    reading.store = storeBytes(database);
    return reading;
}

// Each value at its lowest of the two.
Reading lowest(Reading kept, const Reading& other) {
    kept.rss = std::min(kept.rss, other.rss);
    kept.heap = std::min(kept.heap, other.heap);
    kept.logRing = std::min(kept.logRing, other.logRing);
    kept.sqlite = std::min(kept.sqlite, other.sqlite);
    kept.store = std::min(kept.store, other.store);
    return kept;
}

void print(const Reading& reading) {
    std::printf("at_%d: rss_mb %.1f heap_mb %.1f log_ring_kb %.0f sqlite_kb %.0f store_kb %.0f\n",
                reading.sessions, mebibytes(reading.rss), mebibytes(reading.heap),
                static_cast<double>(reading.logRing) / 1024,
                static_cast<double>(reading.sqlite) / 1024,
                static_cast<double>(reading.store) / 1024);
    std::fflush(stdout);
}

// Kibibytes per session: the least-squares slope of the value over the readings, which a
// reading that happens to fall on a moment with more in flight moves less than the two ends.
double slope(const std::vector<Reading>& readings, long long Reading::*value) {
    double meanX = 0;
    double meanY = 0;
    for (const Reading& reading : readings) {
        meanX += reading.sessions;
        meanY += static_cast<double>(reading.*value);
    }
    meanX /= static_cast<double>(readings.size());
    meanY /= static_cast<double>(readings.size());
    double covariance = 0;
    double variance = 0;
    for (const Reading& reading : readings) {
        covariance += (reading.sessions - meanX) * (static_cast<double>(reading.*value) - meanY);
        variance += (reading.sessions - meanX) * (reading.sessions - meanX);
    }
    return variance > 0 ? covariance / variance / 1024 : 0;
}

// The sessions the queue has ended, and how many of them failed.
struct Ended {
    int sessions = 0;
    int failed = 0;
};

Ended endedSessions(Database& store) {
    const auto rows = store.query(
        "SELECT count(*) AS ended, coalesce(sum(status = 'failed'), 0) AS failed FROM queue_items "
        "WHERE status IN ('awaitingUserInput', 'completed', 'failed', 'cancelled')");
    return {static_cast<int>(*rows.at(0).at("ended").integerValue()),
            static_cast<int>(*rows.at(0).at("failed").integerValue())};
}

// The backend's refreshes of apps and bugs so far.
long long polls(const ProgramRun& program) {
    const auto requests = program.backend().requests();
    return std::ranges::count_if(requests, [](const nlohmann::json& request) {
        return request.value("route", "") == "GET /v1/apps";
    });
}

// When to sample: as each of five sessions ends, from the warm-up's end and from each twentieth
// of the rest on.
struct SamplePoint {
    int reading; // the sessions its reading stands for
    int ended;   // the sessions ended when it is taken
};

std::vector<SamplePoint> samplePoints(int firstMeasure, int sessions) {
    std::vector<int> readingsAt{firstMeasure};
    for (int twentieth = 1; twentieth <= 20; ++twentieth) {
        const int next = firstMeasure + (sessions - firstMeasure) * twentieth / 20;
        if (next > readingsAt.back()) {
            readingsAt.push_back(next);
        }
    }
    std::vector<SamplePoint> points;
    for (const int at : readingsAt) {
        for (int sample = 0; sample < samplesPerReading; ++sample) {
            points.push_back({at, at + sample});
        }
    }
    return points;
}

} // namespace

int main(int argc, char** argv) {
    chooseAllocator();
    const int sessions = argc > 1 ? std::atoi(argv[1]) : 300;
    const int warmUpSessions = argc > 2 ? std::atoi(argv[2]) : 20;
    if (warmUpSessions < 1 || sessions <= warmUpSessions) {
        std::fprintf(stderr, "usage: %s [sessions] [warm-up sessions, fewer]\n", argv[0]);
        return 2;
    }
    ProgramSettings settings;
    settings.bugs = std::max(backendBugs, sessions + samplesPerReading + 1);
    // The last sample, like the others, is taken as the next session starts.
    settings.queued = sessions + samplesPerReading + 1;
    settings.preferences = {{"commentPollIntervalSeconds", "1"}};
    settings.environment = {{"TEST_AGENT_COMMENT_DELAY_MS", "100"}};
    ProgramRun program(settings);

    const std::vector<SamplePoint> points = samplePoints(warmUpSessions, sessions);
    std::size_t nextPoint = 0;
    std::vector<Reading> readings;
    std::optional<Reading> reading;
    std::optional<Database> store;
    long long pollsAtStart = 0;
    int endedAtStart = 0;
    std::chrono::steady_clock::time_point measureStart;
    bool finished = false;
    QTimer looker;
    const auto finish = [&](const Ended& ended) {
        looker.stop();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - measureStart).count();
        const int counted = ended.sessions - endedAtStart;
        const long long untrimmed = statusBytes("VmRSS");
        malloc_trim(0);
        const long long trimmed = statusBytes("VmRSS");
        const Reading& first = readings.front();
        const Reading& last = readings.back();
        std::printf("sessions: %d (failed: %d)\n", ended.sessions, ended.failed);
        std::printf("seconds_per_session: %.2f\n", seconds / counted);
        std::printf("polls_per_session: %.3f\n",
                    static_cast<double>(polls(program) - pollsAtStart) / counted);
        std::printf("rss_after_%d_mb: %.1f\n", first.sessions, mebibytes(first.rss));
        std::printf("rss_after_%d_mb: %.1f\n", last.sessions, mebibytes(last.rss));
        std::printf("heap_after_%d_mb: %.1f\n", first.sessions, mebibytes(first.heap));
        std::printf("heap_after_%d_mb: %.1f\n", last.sessions, mebibytes(last.heap));
        std::printf("heap_slope_per_session_kb: %.2f\n", slope(readings, &Reading::heap));
        std::printf("trim_at_end_gives_back_mb: %.1f\n", mebibytes(untrimmed - trimmed));
        std::printf("growth_per_session_kb: %.1f\n", slope(readings, &Reading::rss));
        std::fflush(stdout);
        finished = true;
        store.reset();
        QCoreApplication::quit();
    };
    const auto drive = [&] {
        QObject::connect(&looker, &QTimer::timeout, [&] {
            if (!store) {
                store.emplace(program.databasePath().string());
            }
            const Ended ended = endedSessions(*store);
            const SamplePoint point = points[nextPoint];
            if (ended.sessions < point.ended) {
                return;
            }
            if (nextPoint == 0) {
                pollsAtStart = polls(program);
                endedAtStart = ended.sessions;
                measureStart = std::chrono::steady_clock::now();
            }
            const Reading taken = sample(point.reading, program.databasePath());
            reading = reading ? lowest(*reading, taken) : taken;
            ++nextPoint;
            if (nextPoint < points.size() && points[nextPoint].reading == point.reading) {
                return;
            }
            print(*reading);
            readings.push_back(*std::exchange(reading, std::nullopt));
            if (nextPoint == points.size()) {
                finish(ended);
            }
        });
        looker.start(lookMs);
    };
    program.run(argc, argv, drive);
    if (!finished) {
        std::fprintf(stderr, "the program ended before the last reading\n");
        return 1;
    }
    return 0;
}
