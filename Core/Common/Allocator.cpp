#include "Common/Allocator.h"

#include <malloc.h>

namespace ostrel {
namespace {

// The arenas that the program's threads share. glibc gives each thread that starts an arena of
// its own, up to eight for each core: the pool's workers, the store's and the sessions' threads
// came to about twenty. An arena keeps a free top of up to twice the largest block that it has
// mapped apart and freed (a page of bugs decoded: megabytes), which no trim gives back, since
// malloc_trim trims only the main arena's top: as the passing work of polls and sessions landed
// on one worker after another, their tops filled, 3 to 6 KB more for each queue session over
// hundreds. Four arenas leave fewer such tops; fewer arenas than four made the GUI thread wait
// on its arena's lock for the allocations of a flood's threads while it painted.
constexpr int sharedArenas = 4;

} // namespace

void setUpAllocator() {
    mallopt(M_ARENA_MAX, sharedArenas);
}

} // namespace ostrel
