#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// Terminal output as plain text: how transcripts and the readiness monitor read it.
namespace ANSIPlainTextConverter {

// Decodes the bytes as UTF-8 (every ill-formed sequence becomes U+FFFD, maximal subparts),
// then drops control sequences (ESC "[" up to a final byte 0x40-0x7E), operating-system
// commands (ESC "]" up to BEL or ESC "\") and every other escape itself, and turns each
// carriage return into a line feed. A sequence cut off by the end of the input is dropped.
// Each call stands alone: nothing carries over to the next chunk.
std::string plainText(std::string_view bytes);
// The same plain text, put at the end of `text`, so that one string can take the text of many
// chunks without a fresh one for each.
void appendPlainText(std::string_view bytes, std::string& text);

} // namespace ANSIPlainTextConverter
} // namespace ostrel
