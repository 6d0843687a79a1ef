#pragma once

#include <filesystem>
#include <string_view>

namespace ostrel {

// Whether a file written must outlive the system going down, not only the program.
enum class FileDurability {
    // Whole once written, however the program ends, a kill included; the system going down
    // may lose it. No flush to wait for.
    throughProgramEnd,
    // Flushed to disk before it takes the target's place, which a slow disk holds up.
    throughSystemEnd,
};

// Writes the bytes to a new file beside the target, readable by the user alone (0600), and
// renames it over the target: a reader sees the old file or the whole new one, never a part.
// A failure leaves the target as it was and throws std::filesystem::filesystem_error naming the
// target.
void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                         FileDurability durability);

} // namespace ostrel
