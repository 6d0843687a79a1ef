#include "Runtime/TaskRuntime.h"

#include "Runtime/Tasks.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThreadPool>
#include <mutex>
#include <stdexcept>

namespace ostrel {
namespace {

// Network and git calls mostly wait, so the pool is not sized by the cores.
constexpr int poolThreads = 16;

struct Workers {
    QObject dispatcher; // lives on the GUI thread; posted calls run in its context
    QThreadPool store;
    QThreadPool keychain;
    QThreadPool pool;
};

std::mutex workersMutex;
Workers* workers = nullptr;

QThreadPool& poolOf(Workers& all, Worker worker) {
    switch (worker) {
    case Worker::store:
        return all.store;
    case Worker::keychain:
        return all.keychain;
    case Worker::pool:
        break;
    }
    return all.pool;
}

} // namespace

TaskRuntime::TaskRuntime() {
    const std::lock_guard lock(workersMutex);
    if (workers != nullptr) {
        throw std::logic_error("Only one TaskRuntime may exist.");
    }
    workers = new Workers;
    workers->store.setMaxThreadCount(1);
    workers->keychain.setMaxThreadCount(1);
    workers->pool.setMaxThreadCount(poolThreads);
}

TaskRuntime::~TaskRuntime() {
    for (QThreadPool* pool : {&workers->store, &workers->keychain, &workers->pool}) {
        pool->waitForDone();
    }
    QCoreApplication::sendPostedEvents(&workers->dispatcher, QEvent::MetaCall);
    Workers* ending = nullptr;
    {
        const std::lock_guard lock(workersMutex);
        ending = std::exchange(workers, nullptr);
    }
    delete ending;
}

bool TaskRuntime::drain(std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    while (Tasks::activeCount() > 0 && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return Tasks::activeCount() == 0;
}

namespace detail {

void submit(Worker worker, std::function<void()> job) {
    const std::lock_guard lock(workersMutex);
    if (workers == nullptr) {
        throw std::logic_error("A background job needs a TaskRuntime.");
    }
    poolOf(*workers, worker).start(std::move(job));
}

void postToGui(std::function<void()> call) {
    const std::lock_guard lock(workersMutex);
    if (workers != nullptr) {
        QMetaObject::invokeMethod(&workers->dispatcher, std::move(call), Qt::QueuedConnection);
    }
}

} // namespace detail
} // namespace ostrel
