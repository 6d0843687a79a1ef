#pragma once

#include <chrono>

namespace ostrel {

// The workers and the GUI-thread hand-over of the task runtime (see Tasks.h). Exactly one
// exists while the application (or a test program) runs: made after the QApplication and
// destroyed before it, which waits for the jobs still on the workers.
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
