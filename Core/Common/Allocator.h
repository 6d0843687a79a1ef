#pragma once

namespace ostrel {

// Sets glibc's allocator up as the program runs it. Called first thing by the application, and
// by the benchmarks (through their support), so that they measure it as run.
void setUpAllocator();

} // namespace ostrel
