#include "Backend/AnswerBody.h"

#include <algorithm>

namespace ostrel {
namespace {

// The first block grows as strings do, so that a small answer takes little; the later ones
// are made at this size.
constexpr std::size_t blockBytes = 1024 * 1024;

} // namespace

bool AnswerBody::append(std::string_view piece) {
    if (piece.size() > bound_ - size_) {
        return false;
    }
    size_ += piece.size();
    while (!piece.empty()) {
        if (blocks_.empty() || blocks_.back().size() >= blockBytes) {
            blocks_.emplace_back();
            if (blocks_.size() > 1) {
                blocks_.back().reserve(blockBytes);
            }
        }
        std::string& block = blocks_.back();
        const std::size_t taken = std::min(piece.size(), blockBytes - block.size());
        block.append(piece.substr(0, taken));
        piece.remove_prefix(taken);
    }
    return true;
}

std::string AnswerBody::take() && {
    if (blocks_.size() == 1) {
        return std::move(blocks_.front());
    }
    std::string joined;
    joined.reserve(size_);
    for (std::string& block : blocks_) {
        joined += block;
        std::string().swap(block); // freed as it goes: the join holds the body about once
    }
    return joined;
}

} // namespace ostrel
