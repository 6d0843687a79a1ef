// How quickly the main window follows the user: the inbox of a loaded bug list filtered at
// every keystroke in its search field, the queue panel updated when the queue reloads, and
// the panel updated when one item of a queue with a long history changes.
// The window (1480 by 860, offscreen) shows a model holding the bugs and the queue directly;
// no backend or store is involved. A keystroke's time runs from the key to the repainted
// list; an update's from the new queue to the repainted panel.
//
// Prints the setting, then `ms_per_keystroke: X` (the median over the keystrokes; goal: below
// 16), `ms_per_queue_update: X` (the median over the reloads of the queue) and
// `ms_per_processed_queue_update: X` (the median over single changes of a queue whose
// "Processed" section holds the processed items; goal: below 16).
//
// Full run (a release build; the sanitizer build is several times slower):
//   cmake --build build/release --target inbox_keystroke
//   QT_QPA_PLATFORM=offscreen build/release/bench/inbox_keystroke/inbox_keystroke 1500 50 200 3000
// The arguments: bugs loaded (a third of them open and one in thirty in review, over three
// apps), keystrokes, queue items, processed items.

#include "AppModel/AppModel.h"
#include "MainWindow/InboxColumn.h"
#include "MainWindow/InboxList.h"
#include "MainWindow/MainWindowView.h"
#include "MainWindow/QueueView.h"
#include "Runtime/Icons.h"
#include "Runtime/TaskRuntime.h"
#include "Support/GuiBench.h"
#include "Support/Measure.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace ostrel;
using namespace ostrel::bench;

namespace {

const char* const words[] = {"crash",  "sync",  "layout", "export", "login",
                             "search", "photo", "share",  "widget", "battery"};

Uuid appID(int app) {
    return *Uuid::parse("A0000000-0000-4000-8000-00000000000" + std::to_string(app));
}

std::string bugID(int number) {
    char text[64];
    std::snprintf(text, sizeof text, "%08x-77b0-4c4e-9d1a-0b6e2f4c8a11",
                  0x10000000U + static_cast<unsigned>(number));
    return text;
}

std::vector<BKBugSummaryDTO> makeBugs(int count) {
    const char* const apps[] = {"Notes", "Maps", "Weather"};
    std::vector<BKBugSummaryDTO> bugs;
    for (int number = 0; number < count; ++number) {
        BKBugSummaryDTO bug;
        bug.id = bugID(number);
        bug.title = std::string("The ") + words[number % 10] + " screen fails after " +
                    words[(number / 10) % 10] + " number " + std::to_string(number);
        bug.description = std::string("Seen while using ") + words[(number / 3) % 10];
        // A third open, one in thirty in review, the rest under investigation.
        bug.status = number % 3 == 0 ? "open" : (number % 30 == 1 ? "in_review" : "investigate");
        bug.appID = appID(number % 3);
        bug.appName = apps[number % 3];
        bug.createdAt = TimePoint(std::chrono::seconds(1'790'000'000 + number * 3600));
        bugs.push_back(std::move(bug));
    }
    return bugs;
}

std::vector<BugQueueItem> makeQueue(const std::vector<BKBugSummaryDTO>& bugs, int count,
                                    int shift) {
    const QueueItemStatus statuses[] = {QueueItemStatus::queued, QueueItemStatus::queued,
                                        QueueItemStatus::waitingForMapping, QueueItemStatus::failed,
                                        QueueItemStatus::completed};
    std::vector<BugQueueItem> items;
    for (int index = 0; index < count; ++index) {
        const BKBugSummaryDTO& bug = bugs[static_cast<std::size_t>(index) % bugs.size()];
        BugQueueItem item;
        item.id = *Uuid::parse("B0000000-0000-4000-8000-" + std::string(8, '0') +
                               std::to_string(1000 + index));
        item.bugID = bug.id.substr(0, 8);
        item.title = bug.title;
        item.appName = bug.appName;
        item.status = index == 0 ? QueueItemStatus::running : statuses[index % 5];
        item.queuePosition = (index + shift) % count;
        items.push_back(std::move(item));
    }
    // A reload after a reorder: the same items in another order.
    std::stable_sort(items.begin() + 1, items.end(), [](const auto& a, const auto& b) {
        return a.queuePosition < b.queuePosition;
    });
    return items;
}

// A queue with a history: a few items waiting, then `processed` items that ended (failed,
// cancelled or waiting for the user), most of whose bugs the backend no longer lists. The
// item at `changed` (one of the processed) is queued again when `requeued` is set, so that it
// leaves "Processed" and the rows after it move up.
std::vector<BugQueueItem> makeHistory(const std::vector<BKBugSummaryDTO>& bugs, int processed,
                                      int changed, bool requeued) {
    const QueueItemStatus ended[] = {QueueItemStatus::failed, QueueItemStatus::cancelled,
                                     QueueItemStatus::awaitingUserInput};
    const int waiting = 10;
    std::vector<BugQueueItem> items;
    for (int index = 0; index < waiting + processed; ++index) {
        BugQueueItem item;
        item.id = *Uuid::parse("C0000000-0000-4000-8000-" + std::string(4, '0') +
                               std::to_string(10'000'000 + index));
        // One in three names a listed bug that is not in review; the others are gone.
        const BKBugSummaryDTO& listed = bugs[static_cast<std::size_t>(index) % bugs.size()];
        const bool named = index % 3 == 0 && listed.status != "in_review";
        item.bugID = named ? listed.id.substr(0, 8)
                           : bugID(static_cast<int>(bugs.size()) + index).substr(0, 8);
        item.title = "History item " + std::to_string(index) + " about the " + words[index % 10];
        item.appName = "Notes";
        item.queuePosition = index;
        if (index < waiting) {
            item.status = index == 0 ? QueueItemStatus::running : QueueItemStatus::queued;
        } else if (index == waiting + changed && requeued) {
            item.status = QueueItemStatus::queued;
        } else {
            item.status = ended[index % 3];
        }
        items.push_back(std::move(item));
    }
    return items;
}

void press(QWidget& field, Qt::Key key, const QString& text) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&field, &down);
    QCoreApplication::sendEvent(&field, &up);
}

// Lets posted layouts run, then paints the widget as the screen would now.
void settle(QWidget& widget) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    widget.repaint();
}

} // namespace

int main(int argc, char** argv) {
    chooseAllocator();
    const int bugCount = argc > 1 ? std::atoi(argv[1]) : 1500;
    const int keystrokes = argc > 2 ? std::atoi(argv[2]) : 50;
    const int queueCount = argc > 3 ? std::atoi(argv[3]) : 200;
    const int processedCount = argc > 4 ? std::atoi(argv[4]) : 3000;
    if (bugCount < 3 || keystrokes < 1 || queueCount < 2 || processedCount < 2) {
        std::fprintf(stderr, "usage: inbox_keystroke [bugs >= 3] [keystrokes] [queue items >= 2] "
                             "[processed items >= 2]\n");
        return 2;
    }
    QApplication application(argc, argv);
    const TaskRuntime runtime;
    Icons::setUpTheme();

    const ScratchFolder folder;
    AppModelDependencies dependencies{
        std::make_shared<NoTokens>(),
        std::make_shared<Preferences>(QString::fromStdString(folder / "BravikOstrel.ini")),
        {{"BRAVIK_OSTREL_HOME", folder / "data"}, {"HOME", folder.path()}},
        systemClock(),
        Timing{},
        AgentPlaces{}};
    AppModel model(std::move(dependencies));
    const auto bugs = makeBugs(bugCount);
    model.setApps({BKAppDTO{appID(0), "com.example.notes", "Notes", {}},
                   BKAppDTO{appID(1), "com.example.maps", "Maps", {}},
                   BKAppDTO{appID(2), "com.example.weather", "Weather", {}}});
    model.setBugs(bugs);

    MainWindowView window(model, Theme::standard(), [] {});
    window.resize(1480, 860);
    window.show();
    settle(window);
    QLineEdit& search = window.inbox().searchField();
    InboxList& list = window.inbox().list();

    // Type a word and take it back, over and over: the list narrows and widens again.
    std::vector<double> keystrokeMs;
    const std::string typed = "crash screen";
    for (int stroke = 0; stroke < keystrokes; ++stroke) {
        const auto at = static_cast<std::size_t>(stroke) % (2 * typed.size());
        keystrokeMs.push_back(1000 * secondsOf([&] {
                                  if (at < typed.size()) {
                                      press(search, Qt::Key_A, QString(QChar(typed[at])));
                                  } else {
                                      press(search, Qt::Key_Backspace, {});
                                  }
                                  settle(list);
                              }));
    }

    std::vector<double> updateMs;
    const int updates = 20;
    for (int update = 0; update < updates; ++update) {
        auto queue = makeQueue(bugs, queueCount, update + 1);
        updateMs.push_back(1000 * secondsOf([&] {
                               model.setQueueItems(std::move(queue));
                               settle(window.queue());
                           }));
    }

    // One item of a long history queued again and back, at a third of "Processed".
    model.setQueueItems(makeHistory(bugs, processedCount, processedCount / 3, false));
    settle(window);
    std::vector<double> processedMs;
    for (int update = 0; update < updates; ++update) {
        auto queue = makeHistory(bugs, processedCount, processedCount / 3, update % 2 == 0);
        processedMs.push_back(1000 * secondsOf([&] {
                                  model.setQueueItems(std::move(queue));
                                  settle(window.queue());
                              }));
    }

    std::printf("bugs: %d (open: %d, apps: 3)\n", bugCount, (bugCount + 2) / 3);
    std::printf("keystrokes: %d\n", keystrokes);
    std::printf("queue_items: %d, updates: %d\n", queueCount, updates);
    std::printf("ms_per_keystroke: %.3f\n", median(keystrokeMs));
    std::printf("processed_items: %d\n", processedCount);
    std::printf("ms_per_queue_update: %.3f\n", median(updateMs));
    std::printf("ms_per_processed_queue_update: %.3f\n", median(processedMs));
    return 0;
}
