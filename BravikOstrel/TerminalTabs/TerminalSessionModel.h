#pragma once

#include "Common/DateTime.h"
#include "Common/Uuid.h"
#include "Store/QueueRecords.h"
#include "TerminalTabs/TerminalTabStore.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ostrel {

// What the terminal host and the tab views need of the application's model, and the hooks
// through which they hand it the sessions' events and the user's actions. The model
// (AppModel) is one; tests give a recording one. GUI thread only.
//
// The hooks do nothing here; the model's session flows override them: the runner's events
// and the user's Ctrl-C (the queue session's start, its endings), closing a tab and
// re-queueing the selected item.
class TerminalSessionModel : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual TerminalTabStore& terminalTabs() = 0;
    // The queue item selected in the queue panel, when it is still listed.
    virtual std::optional<BugQueueItem> selectedQueueItem() const = 0;
    virtual QCoro::Task<> selectBug(std::string bugID, bool forceReload) = 0;
    // "Now" for the times the hooks are given.
    virtual TimePoint now() const;

    // A session's events, in the order the runner sent them; output arrives in batches.
    virtual void handleRunnerStarted(const Uuid& sessionID, std::int32_t pid, TimePoint date);
    virtual void handleRunnerOutput(const Uuid& sessionID, const std::string& bytes,
                                    TimePoint date);
    virtual void handleRunnerExited(const Uuid& sessionID, std::int32_t exitCode, TimePoint date);
    virtual void handleRunnerFailed(const Uuid& sessionID, const std::string& message,
                                    TimePoint date);
    // The user typed Ctrl-C into the session's terminal (the byte goes to the session too).
    virtual void handleUserInterrupt(const Uuid& sessionID, TimePoint at);

    // The tab strip's close button and the inspector's re-queue button.
    virtual QCoro::Task<> closeTerminalTab(std::shared_ptr<TerminalTab> tab);
    virtual QCoro::Task<> retrySelectedQueueItem();

signals:
    // Any published change of the model or of its tab store.
    void changed();
};

} // namespace ostrel
