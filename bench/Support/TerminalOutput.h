#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Terminal output as an agent prints it, for the benchmarks. The same size always gives the
// same bytes.
namespace ostrel::bench {

// Coloured log and progress lines, window titles and links, carriage returns and line feeds,
// and text of which at least a third of the characters take several bytes (accented Latin,
// Cyrillic, CJK, emoji, box drawing): one block of 256 KiB repeated.
std::string realisticTerminalOutput(std::size_t size);

// Output drawn afresh from the seed with the statistics of an agent's: a third of the bytes in
// multi-byte characters, an escape sequence every 20 to 25 bytes (colours, erases, cursor
// moves, modes, titles ended by BEL, links ended by ST), lines ended by CR LF, and among them
// progress lines redrawn after a lone CR and a few lone BELs.
std::string agentTerminalOutput(std::size_t size, std::uint64_t seed = 0x5EED);

// What the benchmarks report of such output.
struct TerminalOutputShape {
    double multiByteShare = 0;   // the share of the bytes that belong to multi-byte characters
    double bytesPerEscape = 0;   // the bytes per escape sequence
    std::size_t lineFeeds = 0;   // LF
    std::size_t loneReturns = 0; // CR not followed by LF
    std::size_t bells = 0;       // BEL, whether it ends a title or stands alone
};
TerminalOutputShape shapeOf(std::string_view output);

} // namespace ostrel::bench
