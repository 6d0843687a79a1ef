#include "MainWindow/ModelTask.h"

#include "AppModel/AppModel.h"
#include "Runtime/Tasks.h"

namespace ostrel {

void startModelTask(AppModel& model, std::string name,
                    std::function<QCoro::Task<>(AppModel&)> operation) {
    // The operation's coroutine copies its arguments, so the body may return it directly.
    Tasks::start(std::move(name), {&model, model.signInScope()},
                 [model = &model, operation = std::move(operation)] { return operation(*model); });
}

} // namespace ostrel
