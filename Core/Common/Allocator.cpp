#include "Common/Allocator.h"

#include <malloc.h>

namespace ostrel {
namespace {

// Blocks smaller than this (a chunk of a session's output on its way to the screen, some
// hundreds of KiB during a flood) come and go many times a second and are best reused where
// they were freed: mapping each apart cost a flood about a fifth more processor time. Larger
// ones, such as the decoding of a page of hundreds of bugs, come seldom.
constexpr int largeBlockBytes = 512 * 1024;

// An arena keeps a free top up to this size. During a flood an arena's top grows and shrinks
// by megabytes many times a second: giving back each top above 512 KiB faulted it in again
// with the next burst of output, hundreds of times for 64 MiB, and stalled the GUI for
// hundreds of milliseconds. Between floods, the trim after each large decoded answer gives
// the main arena's top back (see BravikClient.cpp).
constexpr int keptTopBytes = 32 * 1024 * 1024;

} // namespace

void setUpAllocator() {
    // Left alone, glibc raises the mapping threshold to the largest mapped block freed so far
    // (up to 32 MiB): once a page of hundreds of bugs had been decoded, blocks of up to its
    // size came from the threads' arenas, and what they left free there stayed resident,
    // megabytes more over hours of polls and queue sessions. Set, it stays: a large block is
    // mapped apart and unmapped when freed.
    mallopt(M_MMAP_THRESHOLD, largeBlockBytes);
    mallopt(M_TRIM_THRESHOLD, keptTopBytes);
    // One arena for all threads. A thread's arena keeps its free top below the trim threshold
    // and no trim gives it back (malloc_trim trims only the main arena's top), and a thread that
    // starts (a session's reader, a pool worker after its idle time) takes whichever arena is
    // free: over a few hundred queue sessions, what the threads' passing work left free stayed
    // at the tops of their arenas, megabytes, 3 to 5 KB more a session. The threads mostly
    // wait, and blocks of up to 1 KiB come from each thread's own cache without the lock.
    mallopt(M_ARENA_MAX, 1);
}

} // namespace ostrel
