#pragma once

namespace ostrel::AbandonedThreads {

// A thread that its owner left running at its end, rather than wait for it without bound (a
// terminal's worker inside libvterm, a write to a stuck disk). The program must not run its
// static objects' destructors under such a thread: it then ends without them.
void add();
int count();

} // namespace ostrel::AbandonedThreads
