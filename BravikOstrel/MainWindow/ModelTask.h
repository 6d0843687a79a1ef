#pragma once

#include <QCoro/QCoroTask>
#include <functional>
#include <string>

namespace ostrel {

class AppModel;

// Starts one awaited model operation as a task of its own, as every button, click and menu
// entry of the main window does. The view neither keeps nor waits for it; the operation
// reports its failures through the model's error message. The task ends with the model
// and at a sign-out.
void startModelTask(AppModel& model, std::string name,
                    std::function<QCoro::Task<>(AppModel&)> operation);

} // namespace ostrel
