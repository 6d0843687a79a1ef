#pragma once

namespace ostrel {

// Gives the application its desktop name, its version (the one the update checker compares)
// and its build (the commit built from, when built from a git checkout), where the desktop and
// the in-app report read them. Once, at start.
void setApplicationFacts();

} // namespace ostrel
