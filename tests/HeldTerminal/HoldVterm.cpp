// Preloaded into the program by the tests of a terminal that libvterm holds: stands in for
// libvterm's vterm_input_write and, once it is handed bytes that hold the text
// $HOLD_VTERM_AT, never returns, as libvterm did on some output, after creating the file
// $HOLD_VTERM_HELD. Any other bytes go to libvterm.
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string_view>
#include <unistd.h>

struct VTerm;

extern "C" std::size_t vterm_input_write(VTerm* terminal, const char* bytes, std::size_t length) {
    using Write = std::size_t (*)(VTerm*, const char*, std::size_t);
    static const auto write = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "vterm_input_write"));
    static const char* const marker = std::getenv("HOLD_VTERM_AT");
    if (marker != nullptr && *marker != '\0' &&
        std::string_view(bytes, length).find(marker) != std::string_view::npos) {
        if (const char* held = std::getenv("HOLD_VTERM_HELD")) {
            if (std::FILE* file = std::fopen(held, "w")) {
                std::fclose(file);
            }
        }
        for (;;) {
            ::pause();
        }
    }
    return write(terminal, bytes, length);
}
