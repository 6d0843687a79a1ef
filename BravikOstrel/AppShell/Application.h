#pragma once

namespace ostrel {

// The program: sets up logging, icons and the task runtime, makes sure it is the only running
// instance, creates the one model and shows the main window. Returns the exit status.
int runApplication(int argc, char** argv);

} // namespace ostrel
