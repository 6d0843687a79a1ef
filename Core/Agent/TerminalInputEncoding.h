#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// What reaches the agent's terminal when the system types into it.
namespace TerminalInputEncoding {

// Line feeds become carriage returns, and a CR LF pair one carriage return; every other
// byte passes unchanged. Every write into a session's terminal goes through this.
std::string dataForPTYWrite(std::string_view bytes);

} // namespace TerminalInputEncoding

// The writes that submit a prompt: the text made to end in exactly one line feed (one
// final blank line removed), then a lone line feed that the sender writes after a pause.
namespace InitialPromptSendPlan {

// Empty for an empty text, else two elements, not yet encoded for the terminal.
std::vector<std::string> chunks(std::string_view text);

} // namespace InitialPromptSendPlan
} // namespace ostrel
