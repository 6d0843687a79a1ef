#include "Runtime/TaskRuntime.h"

#include "Backend/HTTPTransport.h"
#include "Runtime/Logging.h"
#include "Runtime/Tasks.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThreadPool>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace ostrel {
namespace {

// Network and git calls mostly wait, so the pool is not sized by the cores.
constexpr int poolThreads = 16;

// How long the end waits for the jobs of the other workers, once the requests in flight were
// cancelled: an aborted request ends within about a second, and so does a look into the
// agent's database.
constexpr std::chrono::milliseconds endingJobsLimit(1500);

struct Workers {
    QObject dispatcher; // lives on the GUI thread; posted calls run in its context
    QThreadPool store;
    QThreadPool keychain;
    QThreadPool agentDatabase;
    QThreadPool pool;
};

std::mutex workersMutex;
Workers* workers = nullptr;

// Workers whose jobs outlived the end: never destroyed, since that would wait for them.
std::vector<Workers*>& abandonedWorkers() {
    static auto* abandoned = new std::vector<Workers*>;
    return *abandoned;
}

QThreadPool& poolOf(Workers& all, Worker worker) {
    switch (worker) {
    case Worker::store:
        return all.store;
    case Worker::keychain:
        return all.keychain;
    case Worker::agentDatabase:
        return all.agentDatabase;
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
    workers->agentDatabase.setMaxThreadCount(1);
    workers->pool.setMaxThreadCount(poolThreads);
}

TaskRuntime::~TaskRuntime() {
    // Nobody awaits the jobs any more: a request in flight would hold the end until its
    // answer came.
    cancelAllRequests();
    const QDeadlineTimer deadline(endingJobsLimit);
    // The store's writes are short and must not be cut off; one that waits for another
    // program's lock gives up after Timing::storeBusyTimeout.
    workers->store.waitForDone();
    bool finished = true;
    for (QThreadPool* pool : {&workers->keychain, &workers->agentDatabase, &workers->pool}) {
        finished = pool->waitForDone(static_cast<int>(deadline.remainingTime())) && finished;
    }
    QCoreApplication::sendPostedEvents(&workers->dispatcher, QEvent::MetaCall);
    Workers* ending = nullptr;
    {
        const std::lock_guard lock(workersMutex);
        ending = std::exchange(workers, nullptr);
    }
    if (finished) {
        delete ending;
        return;
    }
    Log::app().warn("Background jobs were still running at the end; they were left behind.");
    abandonedWorkers().push_back(ending);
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
