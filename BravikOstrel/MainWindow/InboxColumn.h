#pragma once

#include "Backend/WireRecords.h"
#include "MainWindow/InboxIndex.h"
#include "MainWindow/Theme.h"

#include <QMenu>
#include <QPointer>
#include <QWidget>

class QLineEdit;
class QStackedWidget;

namespace ostrel {

class AppModel;
class EmptyState;
class InboxHeader;
class InboxList;

// The main window's left column: the inbox header, the search bar and the open bugs that are
// in no queue, filtered by the app chips and the search text at every keystroke. A click on a
// row selects its bug; its button adds it to the queue the panel shows; its menu queues it.
class InboxColumn final : public QWidget {
    Q_OBJECT

public:
    InboxColumn(AppModel& model, const Theme& theme, QWidget* parent = nullptr);

    InboxHeader& header() const { return *header_; }
    QLineEdit& searchField() const { return *search_; }
    InboxList& list() const { return *list_; }
    EmptyState& emptyState() const { return *empty_; }
    // Whether the list or "No open bugs" shows.
    bool showsEmptyState() const;
    // Shown while the model refreshes.
    QWidget& loadingIndicator() const { return *loading_; }

    // The menu of a row: "Queue Next", "Add to Auto Queue", "Add to Manual Queue".
    QMenu* rowMenu(const BKBugSummaryDTO& bug);
    // The menu shown last, while it is open.
    QMenu* shownMenu() const { return shownMenu_; }

private:
    void reindex();
    void refilter();

    AppModel& model_;
    Theme theme_;
    InboxIndex index_;
    InboxHeader* header_;
    QLineEdit* search_;
    QWidget* loading_;
    QStackedWidget* body_;
    InboxList* list_;
    EmptyState* empty_;
    QPointer<QMenu> shownMenu_;
};

} // namespace ostrel
