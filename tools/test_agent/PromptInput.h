#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace test_agent {

// What the agent's prompt makes of the bytes read from its terminal: typed text, and text
// pasted between ESC[200~ and ESC[201~, in which a line break is part of the text. A carriage
// return or line feed typed outside a paste submits the prompt. The markers may be split
// across reads.
class PromptInput {
public:
    // The texts submitted by these bytes, in order (empty ones included).
    std::vector<std::string> feed(std::string_view bytes);
    // How many pastes have begun so far.
    int pastes() const { return pastes_; }

private:
    std::string text_;
    std::string carry_; // the start of a marker cut off at the end of a read
    bool inPaste_ = false;
    int pastes_ = 0;
};

} // namespace test_agent
