// Throughput of the conversion of terminal output to plain text, against `ansi2txt`
// (colorized-logs) and `sed -E` removing the same sequences from the same bytes. The output is
// drawn from a fixed seed with the statistics of an agent's (Support/TerminalOutput.h), and
// its shape is printed first.
//
// Full run (a release build; the sanitizer build is several times slower):
//   cmake --build build/release --target ansi_stripper
//   build/release/bench/ansi_stripper/ansi_stripper 256 5
// The arguments are the amount of output in MiB (default 256), converted in chunks of 4 KiB
// as the terminal delivers them, and the number of rounds (default 5); each round times the
// converter and the two programs one after the other, and the figures are medians. The last
// line is "ratio_vs_ansi2txt: X", the converter's time divided by ansi2txt's: below 1 is
// faster.

#include "Agent/ANSIPlainTextConverter.h"
#include "Support/Measure.h"
#include "Support/TerminalOutput.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace ostrel;
using namespace ostrel::bench;

namespace {

constexpr const char* ansi2txt = "/usr/bin/ansi2txt";

} // namespace

int main(int argc, char** argv) {
    chooseAllocator();
    const long long mebibytes = argc > 1 ? std::atoll(argv[1]) : 256;
    const long long rounds = argc > 2 ? std::atoll(argv[2]) : 5;
    if (mebibytes <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: %s [MiB] [rounds]\n", argv[0]);
        return 2;
    }
    if (!isExecutable(ansi2txt)) {
        std::fprintf(stderr, "%s is missing (Debian package colorized-logs)\n", ansi2txt);
        return 1;
    }
    const std::string output = agentTerminalOutput(static_cast<std::size_t>(mebibytes) << 20);
    ScratchFolder folder;
    const std::string input = folder / "output.ansi";
    std::ofstream(input, std::ios::binary) << output;

    constexpr std::size_t chunk = 4096;
    std::size_t plainBytes = 0;
    std::vector<double> converter;
    std::vector<double> ansi2txtSeconds;
    std::vector<double> sed;
    std::vector<double> ratios;
    std::vector<double> sedRatios;
    for (long long round = 0; round < rounds; ++round) {
        plainBytes = 0;
        converter.push_back(secondsOf([&] {
            for (std::size_t offset = 0; offset < output.size(); offset += chunk) {
                plainBytes += ANSIPlainTextConverter::plainText(
                                  std::string_view(output).substr(offset, chunk))
                                  .size();
            }
        }));
        ansi2txtSeconds.push_back(secondsToRun({ansi2txt}, {"LC_ALL=C.UTF-8"}, input));
        sed.push_back(secondsToRun(
            {"/usr/bin/sed", "-E", "s/\\x1b\\[[^@-~]*[@-~]//g; s/\\x1b\\][^\\x07]*\\x07//g", input},
            {"LC_ALL=C"}));
        ratios.push_back(converter.back() / ansi2txtSeconds.back());
        sedRatios.push_back(converter.back() / sed.back());
    }
    const TerminalOutputShape shape = shapeOf(output);

    const auto perSecond = [&](double seconds) {
        return static_cast<double>(mebibytes) / seconds;
    };
    std::printf("bytes: %zu (plain text: %zu), rounds: %lld\n", output.size(), plainBytes, rounds);
    std::printf("bytes in multi-byte characters: %.1f%%, bytes per escape sequence: %.1f, "
                "line feeds: %zu, lone carriage returns: %zu, bells: %zu\n",
                shape.multiByteShare * 100, shape.bytesPerEscape, shape.lineFeeds,
                shape.loneReturns, shape.bells);
    std::printf("converter_mib_per_s: %.1f\n", perSecond(median(converter)));
    std::printf("ansi2txt_mib_per_s: %.1f\n", perSecond(median(ansi2txtSeconds)));
    std::printf("sed_mib_per_s: %.1f\n", perSecond(median(sed)));
    std::printf("ratio_vs_sed: %.3f\n", median(sedRatios));
    std::printf("ratio_vs_ansi2txt: %.3f\n", median(ratios));
    return 0;
}
