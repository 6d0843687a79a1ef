/*
 * Writes a file atomically. It fills a temporary file made by mkostemp beside the target, fsyncs
 * it when asked, closes it and renames it over the target. Any failure unlinks the temporary and
 * throws.
 */
#include "Runtime/AtomicFile.h"

#include "Common/FileDescriptor.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {
namespace {

[[noreturn]] void fail(const std::filesystem::path& target, int error) {
    throw std::filesystem::filesystem_error("Unable to write " + target.filename().string(), target,
                                            std::error_code(error, std::generic_category()));
}

} // namespace

void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                         FileDurability durability) {
    // mkostemp replaces the six X's in place, so the name must live in this mutable string.
    // Keeping it in the target's folder lets the rename stay within one file system.
    std::string temporary = target.string() + ".XXXXXX";
    FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!file.isOpen()) {
        fail(target, errno);
    }
    // The 0600 mode is set on the descriptor before any byte is written.
    int error = ::fchmod(file.get(), S_IRUSR | S_IWUSR) == 0 ? 0 : errno;
    // A short write advances the view and loops, and EINTR retries the same bytes. Any other error
    // stops the loop.
    while (error == 0 && !bytes.empty()) {
        const ssize_t written = ::write(file.get(), bytes.data(), bytes.size());
        if (written < 0 && errno != EINTR) {
            error = errno;
        } else if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    if (error == 0 && durability == FileDurability::throughSystemEnd && ::fsync(file.get()) != 0) {
        error = errno;
    }
    // release hands the descriptor out, so close runs exactly once here and its error counts as a
    // failure.
    if (error == 0 && ::close(file.release()) != 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        // This step closes the descriptor when the failure came before close. The temporary is
        // then unlinked, leaving the target untouched.
        file.reset();
        ::unlink(temporary.c_str());
        fail(target, error);
    }
}

} // namespace ostrel
