#pragma once

#include <filesystem>
#include <string_view>

namespace ostrel {

// Writes the bytes to a new file beside the target, readable by the user alone (0600), flushes
// it to disk and renames it over the target: a reader sees the old file or the whole new one,
// never a part. A failure leaves the target as it was and throws
// std::filesystem::filesystem_error naming the target.
void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes);

} // namespace ostrel
