#include "Common/Allocator.h"

#include <malloc.h>

namespace ostrel {
namespace {

// Blocks smaller than this (a chunk of a session's output on its way to the screen, some
// hundreds of KiB during a flood) come and go many times a second and are best reused where
// they were freed: mapping each apart cost a flood about a fifth more processor time. Larger
// ones, such as the decoding of a page of hundreds of bugs, come seldom.
constexpr int largeBlockBytes = 512 * 1024;

} // namespace

void setUpAllocator() {
    // Left alone, glibc raises both thresholds to the largest mapped block freed so far (up to
    // 32 MiB and twice that): once a page of hundreds of bugs had been decoded, blocks of up to
    // its size came from the threads' arenas, and what they left free there stayed resident,
    // megabytes more over hours of polls and queue sessions. Set, they stay: a large block is
    // mapped apart and unmapped when freed, and an arena gives back a free top above this size.
    mallopt(M_MMAP_THRESHOLD, largeBlockBytes);
    mallopt(M_TRIM_THRESHOLD, largeBlockBytes);
}

} // namespace ostrel
