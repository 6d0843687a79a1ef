#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// The body of an answer as it arrives, up to a bound. It is kept in blocks and joined once,
// when complete: a body that keeps growing is never copied into a larger buffer, so it holds
// little more memory than the bytes received.
class AnswerBody {
public:
    explicit AnswerBody(std::size_t bound) : bound_(bound) {}

    std::size_t bound() const { return bound_; }
    // False, keeping nothing of the piece, when it would take the body past the bound.
    bool append(std::string_view piece);
    std::string take() &&;

private:
    std::size_t bound_;
    std::size_t size_ = 0;
    std::vector<std::string> blocks_;
};

} // namespace ostrel
