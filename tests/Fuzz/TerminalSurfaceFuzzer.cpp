// libFuzzer's target for the terminal surface (a clang build with -DOSTREL_FUZZ=ON). The input
// is a series of records: a byte N below 0xF0, then N bytes of program output; or 0xF0 and two
// bytes, a resize to that many columns and rows (each taken modulo 80, plus 1). Each record is
// fed to one surface whole and to another in two pieces. After every write the cursor must be
// on the screen, and at the end both surfaces must show the same.
#include "TerminalTabs/TerminalSurface.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using ostrel::TerminalSurface;

namespace {

void requireCursorOnScreen(const TerminalSurface& surface) {
    const auto cursor = surface.cursor();
    if (cursor.row < 0 || cursor.row >= surface.rows() || cursor.column < 0 ||
        cursor.column >= surface.columns()) {
        __builtin_trap();
    }
}

bool sameScreens(const TerminalSurface& one, const TerminalSurface& other) {
    if (one.scrollbackCount() != other.scrollbackCount() || !(one.cursor() == other.cursor())) {
        return false;
    }
    for (int row = -one.scrollbackCount(); row < one.rows(); ++row) {
        if (!(one.line(row) == other.line(row))) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string wholeAnswers;
    std::string cutAnswers;
    TerminalSurface whole(40, 12, [&](std::string_view bytes) { wholeAnswers += bytes; });
    TerminalSurface cut(40, 12, [&](std::string_view bytes) { cutAnswers += bytes; });
    std::size_t index = 0;
    while (index < size) {
        const std::uint8_t head = data[index++];
        if (head == 0xF0) {
            if (index + 2 > size) {
                break;
            }
            const int columns = data[index] % 80 + 1;
            const int rows = data[index + 1] % 80 + 1;
            index += 2;
            whole.resize(columns, rows);
            cut.resize(columns, rows);
        } else {
            const std::size_t length = std::min<std::size_t>(head, size - index);
            const std::string_view bytes(reinterpret_cast<const char*>(data + index), length);
            index += length;
            whole.feed(bytes);
            const std::size_t at = length / 2;
            cut.feed(bytes.substr(0, at));
            requireCursorOnScreen(cut);
            cut.feed(bytes.substr(at));
        }
        requireCursorOnScreen(whole);
        requireCursorOnScreen(cut);
    }
    if (!sameScreens(whole, cut) || wholeAnswers != cutAnswers) {
        __builtin_trap();
    }
    return 0;
}
