#pragma once

namespace ostrel {

// Sets glibc's allocator up as the program runs it. Called first thing by the program's entry
// point, before any thread starts, and by the benchmarks, so that they measure it as run.
void setUpAllocator();

} // namespace ostrel
