/*
 * Turns raw terminal bytes into submitted prompt texts. It tracks bracketed-paste markers, so a
 * line break inside a paste becomes part of the text instead of submitting it. The typed text, the
 * paste flag and a held-back partial marker persist between feed calls, so one prompt may span
 * several reads.
 */
#include "PromptInput.h"

namespace test_agent {
namespace {

// Both markers are six bytes; the skip below uses pasteStart's length for either.
constexpr std::string_view pasteStart = "\x1b[200~";
constexpr std::string_view pasteEnd = "\x1b[201~";

} // namespace

std::vector<std::string> PromptInput::feed(std::string_view bytes) {
    // Prepends a marker start held back from the last read, so the marker is matched whole.
    const std::string data = carry_ + std::string(bytes);
    carry_.clear();
    std::vector<std::string> submitted;
    for (std::size_t index = 0; index < data.size();) {
        const std::string_view rest = std::string_view(data).substr(index);
        if (rest.front() == '\x1b') {
            if (rest.starts_with(pasteStart) || rest.starts_with(pasteEnd)) {
                inPaste_ = rest.starts_with(pasteStart);
                pastes_ += inPaste_ ? 1 : 0;
                index += pasteStart.size();
                continue;
            }
            // A short tail that could still begin a marker waits for the next read. For example, a
            // read ending in ESC "[20" is carried, and "0~" next time completes the paste start.
            // Any other escape byte falls through as text.
            if (rest.size() < pasteStart.size() &&
                (pasteStart.starts_with(rest) || pasteEnd.starts_with(rest))) {
                carry_ = std::string(rest);
                break;
            }
        }
        const char byte = rest.front();
        ++index;
        if (byte == '\r' || byte == '\n') {
            if (inPaste_) {
                text_.push_back('\n');
            } else {
                // The text is submitted even when empty, and the next prompt starts afresh.
                submitted.push_back(std::move(text_));
                text_.clear();
            }
            continue;
        }
        text_.push_back(byte);
    }
    return submitted;
}

} // namespace test_agent
