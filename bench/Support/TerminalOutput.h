#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Terminal output as an agent prints it, for the benchmarks: coloured log and progress lines,
// window titles and links, carriage returns and line feeds, and text of which at least a
// third of the characters take several bytes (accented Latin, Cyrillic, CJK, emoji, box
// drawing). The same size always gives the same bytes.
namespace ostrel::bench {

std::string realisticTerminalOutput(std::size_t size);

// The share of the characters (code points) of plain text that take more than one byte.
double multiByteShare(std::string_view plainText);

} // namespace ostrel::bench
