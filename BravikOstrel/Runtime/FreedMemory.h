#pragma once

namespace ostrel {

// Has glibc's allocator give large freed blocks back to the system. Called first thing by the
// application, and by the benchmarks that measure its memory, so that they measure it as run.
void returnLargeFreedBlocks();

} // namespace ostrel
