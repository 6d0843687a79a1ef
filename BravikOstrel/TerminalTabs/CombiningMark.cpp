/*
 * Finds out whether libvterm treats a UTF-8 character as combining. It writes "a" followed by the
 * character into a one-row, four-column libvterm screen and watches the glyph callback. Each
 * thread keeps its own probe, and the probe is reset before every query so earlier input cannot
 * affect the result.
 */
#include "TerminalTabs/CombiningMark.h"

#include <memory>
#include <string>
#include <vterm.h>

namespace ostrel {
namespace {

// A screen of one row on which 'a' and the character are written in one go.
class Probe {
public:
    Probe() : terminal_(vterm_new(1, 4)) {
        vterm_set_utf8(terminal_.get(), 1);
        vterm_state_set_callbacks(vterm_obtain_state(terminal_.get()), &callbacks, this);
    }

    bool joins(std::string_view character) {
        // A hard reset puts the cursor back at the first cell and clears any bytes left half-read,
        // so every query starts from the same state.
        vterm_state_reset(vterm_obtain_state(terminal_.get()), 1);
        std::string bytes = "a";
        bytes += character;
        // Every glyph drawn overwrites the flag, so the answer is the test applied to the last
        // glyph drawn. A non-combining character draws its own glyph after "a" and so yields
        // false.
        joined_ = false;
        vterm_input_write(terminal_.get(), bytes.data(), bytes.size());
        return joined_;
    }

private:
    struct Deleter {
        void operator()(VTerm* terminal) const { vterm_free(terminal); }
    };

    static int putGlyph(VTermGlyphInfo* glyph, VTermPos, void* user) {
        // True only for the glyph made of "a" plus exactly one more code point, still one cell
        // wide.
        static_cast<Probe*>(user)->joined_ = glyph->chars[0] == 'a' && glyph->chars[1] != 0 &&
                                             glyph->chars[2] == 0 && glyph->width == 1;
        return 1;
    }

    static constexpr VTermStateCallbacks callbacks{
        putGlyph, nullptr, nullptr, nullptr, nullptr, nullptr,
        nullptr,  nullptr, nullptr, nullptr, nullptr,
    };

    std::unique_ptr<VTerm, Deleter> terminal_;
    bool joined_ = false;
};

} // namespace

bool isCombiningMark(std::string_view character) {
    // One probe per thread, because the probe's libvterm instance and flag are not shared under a
    // lock.
    thread_local Probe probe;
    return probe.joins(character);
}

} // namespace ostrel
