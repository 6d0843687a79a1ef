/*
 * Encodes typed bytes for a terminal and plans the two writes that submit a prompt.
 */
#include "Agent/TerminalInputEncoding.h"

namespace ostrel {

std::string TerminalInputEncoding::dataForPTYWrite(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    bool afterCarriageReturn = false;
    for (const char byte : bytes) {
        if (byte != '\n') {
            out.push_back(byte);
            afterCarriageReturn = byte == '\r';
        } else {
            // An LF right after a CR is dropped and a lone LF becomes a CR: a, LF, b, CR, LF gives
            // a, CR, b, CR.
            if (!afterCarriageReturn) {
                out.push_back('\r');
            }
            afterCarriageReturn = false;
        }
    }
    return out;
}

std::vector<std::string> InitialPromptSendPlan::chunks(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    std::string submitted(text);
    // Only one line feed is removed, so text ending in three keeps two; 'hi' gains one.
    if (submitted.ends_with("\n\n")) {
        submitted.pop_back();
    } else if (!submitted.ends_with('\n')) {
        submitted.push_back('\n');
    }
    return {std::move(submitted), "\n"};
}

} // namespace ostrel
