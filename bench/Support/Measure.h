#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// What every benchmark shares: the program's allocator, timing, the median of several rounds,
// scratch folders, outside programs run for comparison and the process's memory.
namespace ostrel::bench {

// Called first by every benchmark, before any thread starts: sets glibc's allocator up as the
// program does ("program", the default), or leaves glibc's defaults ("glibc"), or sets it up as
// the build before this one did ("one-arena": one arena for all threads, blocks of 512 KiB and
// more mapped apart, a free top of up to 32 MiB kept), as OSTREL_BENCH_ALLOCATOR says, for runs
// side by side. Prints which, as the benchmark's first line; exits on any other value.
void chooseAllocator();

// Seconds that `work` takes, on the monotonic clock.
double secondsOf(const std::function<void()>& work);

// The median of the values (the mean of the middle two for an even count).
double median(std::vector<double> values);

// A fresh folder under the temporary folder, removed with its contents at the end.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Runs the program (argv[0] is its path) with exactly the environment given, standard input
// from `input` and standard output to `output` (both /dev/null when empty), and returns the
// seconds until it ended. Exits the benchmark with a message when it cannot start or fails.
double secondsToRun(std::vector<std::string> argv, std::vector<std::string> environment,
                    const std::string& input = {}, const std::string& output = {});

// Whether an executable file exists at the path.
bool isExecutable(const std::string& path);

// A field of /proc/self/status ("VmRSS", "VmHWM") in bytes; 0 when it is missing.
long long statusBytes(const std::string& field);

} // namespace ostrel::bench
