#pragma once

namespace ostrel {

// Gives the memory that the program has freed back to the system, on a worker, once the calls
// that asked for it meanwhile. glibc keeps what a thread frees in that thread's arena, resident,
// until a trim, which walks every arena (though it gives back only the main arena's free top:
// see Common/Allocator.cpp): without one, the lists that each poll replaces and what each agent
// session's threads leave behind add up over hours. Called on the GUI thread after large
// frees: a new list of bugs in place of the old, a session's end.
void giveFreedMemoryBack();

} // namespace ostrel
