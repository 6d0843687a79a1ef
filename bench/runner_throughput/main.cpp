// How fast terminal output flows from the agent through the runner into both transcripts,
// against util-linux `script` recording the same bytes from the same program onto a file.
//
// The test agent prints realistic terminal output (see Support/TerminalOutput.h) from a file.
// Each round runs, one after the other and each first in turn: the runner, the runner with an
// initial input waiting for the prompt (so every chunk also goes through the readiness
// monitor), and `script`. The figures are medians over the rounds.
//   ratio_before_prompt: the throughput with the input waiting over the plain throughput;
//   ratio_vs_script (the last line): the runner's time divided by script's, below 1 faster.
//
// Full run (a release build; the sanitizer build is several times slower):
//   cmake --build build/release --target runner_throughput
//   build/release/bench/runner_throughput/runner_throughput 256 5
// The arguments are the amount of output in MiB (default 256) and the number of rounds.

#include "Agent/LocalPTYCodexRunner.h"
#include "Support/Measure.h"
#include "Support/TerminalOutput.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <unistd.h>

using namespace ostrel;
using namespace ostrel::bench;

namespace {

double secondsThroughRunner(const ScratchFolder& folder, const std::string& output,
                            std::uintmax_t bytes, const std::string& initialInput) {
    std::filesystem::remove(folder / "transcript.ansi");
    std::filesystem::remove(folder / "transcript.txt");
    LocalPTYCodexRunner runner;
    const StartSessionRequest request{
        Uuid::random(),
        std::nullopt,
        folder.path(),
        {OSTREL_TEST_AGENT_PATH},
        {{"PATH", "/usr/bin:/bin"}, {"TEST_AGENT_FLOOD_FILE", output}},
        initialInput,
        folder / "transcript.ansi",
        folder / "transcript.txt",
        120,
        40};
    std::mutex mutex;
    std::condition_variable ended;
    bool exited = false;
    runner.events(request.sessionID, [&](const RunnerEvent& event) {
        if (event.as<RunnerEvent::Exited>()) {
            std::lock_guard lock(mutex);
            exited = true;
            ended.notify_all();
        }
    });
    const double seconds = secondsOf([&] {
        runner.startSession(request);
        std::unique_lock lock(mutex);
        ended.wait(lock, [&] { return exited; });
    });
    const auto recorded = std::filesystem::file_size(folder / "transcript.ansi");
    if (recorded != bytes) {
        std::fprintf(stderr, "the raw transcript holds %ju bytes, not %ju\n", recorded, bytes);
        std::exit(1);
    }
    return seconds;
}

double secondsThroughScript(const ScratchFolder& folder, const std::string& output,
                            std::uintmax_t bytes) {
    const std::string recording = folder / "script.out";
    const double seconds =
        secondsToRun({"/usr/bin/script", "-q", "-e", "-c",
                      std::string("'") + OSTREL_TEST_AGENT_PATH + "'", recording},
                     {"PATH=/usr/bin:/bin", "SHELL=/bin/sh", "TEST_AGENT_FLOOD_FILE=" + output});
    if (std::filesystem::file_size(recording) < bytes) {
        std::fprintf(stderr, "script did not record the output\n");
        std::exit(1);
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    chooseAllocator();
    const long long mebibytes = argc > 1 ? std::atoll(argv[1]) : 256;
    const long long rounds = argc > 2 ? std::atoll(argv[2]) : 5;
    if (mebibytes <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: %s [MiB] [rounds]\n", argv[0]);
        return 2;
    }
    const std::size_t bytes = static_cast<std::size_t>(mebibytes) << 20;
    ScratchFolder folder;
    const std::string output = folder / "output.ansi";
    std::ofstream(output, std::ios::binary) << realisticTerminalOutput(bytes);

    std::vector<double> runner;
    std::vector<double> pending;
    std::vector<double> script;
    std::vector<double> beforePrompt;
    std::vector<double> versusScript;
    // Each run starts with the files of the one before written out, so that it does not pay
    // for them, and each round begins with another of the three, so that none always runs
    // first.
    for (long long round = 0; round < rounds; ++round) {
        const std::function<void()> runs[] = {
            [&] { runner.push_back(secondsThroughRunner(folder, output, bytes, "")); },
            [&] {
                pending.push_back(secondsThroughRunner(folder, output, bytes, "Fix the bug.\n"));
            },
            [&] { script.push_back(secondsThroughScript(folder, output, bytes)); },
        };
        for (std::size_t run = 0; run < std::size(runs); ++run) {
            ::sync();
            runs[(run + static_cast<std::size_t>(round)) % std::size(runs)]();
        }
        beforePrompt.push_back(runner.back() / pending.back());
        versusScript.push_back(runner.back() / script.back());
    }
    const auto perSecond = [&](double seconds) {
        return static_cast<double>(mebibytes) / seconds;
    };
    std::printf("bytes: %zu, rounds: %lld (medians)\n", bytes, rounds);
    std::printf("runner_seconds: %.3f (%.1f MiB/s into two transcripts)\n", median(runner),
                perSecond(median(runner)));
    std::printf("runner_waiting_for_prompt_seconds: %.3f (%.1f MiB/s)\n", median(pending),
                perSecond(median(pending)));
    std::printf("script_seconds: %.3f (%.1f MiB/s into one file)\n", median(script),
                perSecond(median(script)));
    std::printf("ratio_before_prompt: %.3f\n", median(beforePrompt));
    std::printf("ratio_vs_script: %.3f\n", median(versusScript));
    return 0;
}
