#pragma once

#include <chrono>

namespace ostrel {

// The workers and the GUI-thread hand-over of the task runtime (see Tasks.h). Exactly one
// exists at a time while the application (or a test program) runs: made after the
// QApplication and destroyed before it. Its end cancels every backend request (for good:
// nobody awaits the jobs then), waits for the store's jobs to finish, and waits a moment
// for the others; those still running then are left behind, to end with the process.
class TaskRuntime {
public:
    TaskRuntime();
    ~TaskRuntime();
    TaskRuntime(const TaskRuntime&) = delete;
    TaskRuntime& operator=(const TaskRuntime&) = delete;

    // Runs the GUI thread's events until no task is left or the limit passes; whether none is
    // left. Used when the application ends, so that cancelled tasks reach their ends.
    static bool drain(std::chrono::milliseconds limit);
};

} // namespace ostrel
