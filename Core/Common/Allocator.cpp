#include "Common/Allocator.h"

#include <malloc.h>

namespace ostrel {
namespace {

// The arenas that the program's threads share. glibc gives each thread that starts an arena of
// its own, up to eight for each core: the pool's workers, the store's and the sessions' threads
// came to about twenty. An arena keeps a free top of up to twice the largest block that it has
// mapped apart and freed (a page of bugs decoded: megabytes), which no trim gives back, since
// malloc_trim trims only the main arena's top: as the passing work of polls and sessions landed
// on one worker after another, their tops filled, about 4 KB more for each queue session over
// hundreds, and still 2 with eight arenas. With four the same few tops are reused, while the
// GUI thread seldom shares its arena with a flood's threads, as it did with one.
constexpr int sharedArenas = 4;

} // namespace

void setUpAllocator() {
    mallopt(M_ARENA_MAX, sharedArenas);
}

} // namespace ostrel
