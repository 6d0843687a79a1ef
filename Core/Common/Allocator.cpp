#include "Common/Allocator.h"

#include <malloc.h>

namespace ostrel {
namespace {

// The size from which a block is mapped apart, and the free top that an arena keeps. Left
// alone, glibc raises both to the largest block mapped apart and freed so far (twice that for
// the top): a page of bugs decoded, megabytes. Each thread's arena then kept that much free at
// its top, which no trim gives back (malloc_trim trims only the main arena's top), and as the
// passing work of polls and sessions landed on one pool worker after another, their tops
// filled: 3 to 6 KB more for each queue session over hundreds. Fixed at 1 MiB, a flood's
// blocks still come from their threads' arenas and are reused there, without being given
// back and faulted in again at each burst, as they were with 128 KiB. Each thread keeps its
// own arena, as glibc has it: with fewer, the GUI thread waited on the lock of an arena that a
// flood's threads shared with it.
constexpr int keptBytes = 1024 * 1024;

} // namespace

void setUpAllocator() {
    mallopt(M_MMAP_THRESHOLD, keptBytes);
    mallopt(M_TRIM_THRESHOLD, keptBytes);
}

} // namespace ostrel
