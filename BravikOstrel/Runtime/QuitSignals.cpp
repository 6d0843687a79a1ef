#include "Runtime/QuitSignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace ostrel {
namespace {

constexpr int quitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Where the handler writes; the GUI thread reads the other end.
volatile std::sig_atomic_t signalWriteEnd = -1;

void onQuitSignal(int) {
    const int savedErrno = errno;
    const char byte = 1;
    // A full pipe already holds a quit to read.
    [[maybe_unused]] const auto written = ::write(signalWriteEnd, &byte, 1);
    errno = savedErrno;
}

void setAction(void (*handler)(int), int flags) {
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    for (const int signal : quitSignals) {
        ::sigaction(signal, &action, nullptr);
    }
}

} // namespace

QuitSignals::QuitSignals(std::function<void()> quit, QObject* parent)
    : QObject(parent), quit_(std::move(quit)) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("The quit signals could not be watched.");
    }
    readEnd_.reset(ends[0]);
    writeEnd_.reset(ends[1]);
    signalWriteEnd = writeEnd_.get();
    notifier_ = std::make_unique<QSocketNotifier>(readEnd_.get(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        while (::read(readEnd_.get(), bytes, sizeof bytes) > 0) {
        }
        quit_();
    });
    // Each handler is used once: the next signal of its kind takes the default action.
    setAction(onQuitSignal, SA_RESTART | SA_RESETHAND);
}

QuitSignals::~QuitSignals() {
    setAction(SIG_DFL, 0);
    signalWriteEnd = -1;
}

} // namespace ostrel
