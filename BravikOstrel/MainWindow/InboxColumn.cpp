/*
 * Builds the column once and then keeps it in step with the model through signals. A change to the
 * bugs or the queue rebuilds the InboxIndex, while a change to the app filter or the search text
 * only runs the filter again. refilter hands the list the indices to show and switches the stacked
 * body between the list (page 0) and the empty page (page 1). Clicks and menus on rows become
 * model tasks. The final calls load the model's current state, since the signals report only later
 * changes.
 */
#include "MainWindow/InboxColumn.h"

#include "AppModel/AppModel.h"
#include "AppShell/Spinner.h"
#include "MainWindow/EmptyState.h"
#include "MainWindow/InboxHeader.h"
#include "MainWindow/InboxList.h"
#include "MainWindow/ModelTask.h"
#include "MainWindow/QueueMenuActions.h"
#include "Runtime/Icons.h"
#include "TerminalTabs/UnderlinedPanel.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ostrel {

InboxColumn::InboxColumn(AppModel& model, const Theme& theme, QWidget* parent)
    : QWidget(parent), model_(model), theme_(theme), header_(new InboxHeader(model, theme, this)),
      search_(new QLineEdit), body_(new QStackedWidget(this)), list_(new InboxList(theme, body_)),
      empty_(new EmptyState("tray", QStringLiteral("No open bugs"), theme)) {
    auto* searchBar = new UnderlinedPanel(this);
    searchBar->setColors(theme.panel, theme.border, 1);
    auto* magnifier = new QLabel(searchBar);
    Icons::setSymbol(*magnifier, "magnifyingglass", theme.textSecondary,
                     QFontMetrics(theme.monoCallout).height());
    // The field is created without a parent and is placed here, inside the search bar's layout.
    search_->setParent(searchBar);
    search_->setPlaceholderText(QStringLiteral("Search"));
    search_->setFont(theme.monoCallout);
    search_->setFrame(false);
    search_->setClearButtonEnabled(false);
    QPalette fieldPalette = theme.palette();
    // A transparent base lets the panel colour show through the frameless field.
    fieldPalette.setColor(QPalette::Base, Qt::transparent);
    search_->setPalette(fieldPalette);
    loading_ =
        new Spinner(QFontMetrics(theme.monoCallout).height(), theme.textSecondary, searchBar);
    // Stays hidden until the model reports that it is loading.
    loading_->hide();
    auto* searchRow = new QHBoxLayout(searchBar);
    searchRow->setContentsMargins(10, 10, 10, 11);
    searchRow->setSpacing(10);
    searchRow->addWidget(magnifier);
    searchRow->addWidget(search_, 1);
    searchRow->addWidget(loading_);

    auto* emptyPage = new QWidget;
    emptyPage->setAutoFillBackground(true);
    QPalette emptyPalette = theme.palette();
    emptyPalette.setColor(QPalette::Window, theme.fieldBackground);
    emptyPage->setPalette(emptyPalette);
    auto* emptyColumn = new QVBoxLayout(emptyPage);
    // The empty message sits 80 pixels below the search bar, and the stretch under it keeps it at
    // the top.
    emptyColumn->setContentsMargins(0, 80, 0, 0);
    empty_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    emptyColumn->addWidget(empty_);
    emptyColumn->addStretch(1);
    // The order of pages matters: refilter picks page 0 for the list and page 1 for the empty
    // state.
    body_->addWidget(list_);
    body_->addWidget(emptyPage);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header_);
    column->addWidget(searchBar);
    column->addWidget(body_, 1);

    connect(search_, &QLineEdit::textChanged, this, &InboxColumn::refilter);
    connect(&model, &AppModel::bugsChanged, this, [this] {
        // The list gets the new bugs before reindex. Both take model_.bugs(), so the listed
        // indices match the list's rows.
        list_->setBugs(model_.bugs());
        reindex();
    });
    // Queued bugs leave the inbox, so a change to the queue needs a new index too.
    connect(&model, &AppModel::queueItemsChanged, this, &InboxColumn::reindex);
    // App names and the address appear only in the header; the listed bugs do not depend on them.
    connect(&model, &AppModel::appsChanged, this, [this] { header_->refresh(index_); });
    connect(&model, &AppModel::baseURLStringChanged, this, [this] { header_->refresh(index_); });
    connect(&model, &AppModel::selectedAppIDChanged, this, [this] {
        header_->refresh(index_);
        refilter();
    });
    connect(&model, &AppModel::selectedBugIDChanged, this,
            [this] { list_->setSelectedBugID(model_.selectedBugID()); });
    connect(&model, &AppModel::isLoadingChanged, this,
            [this] { loading_->setVisible(model_.isLoading()); });

    connect(list_, &InboxList::bugClicked, this, [this](const BKBugSummaryDTO& bug) {
        startModelTask(model_, "select inbox bug",
                       [bug](AppModel& model) { return model.selectInboxBug(bug); });
    });
    connect(list_, &InboxList::enqueueClicked, this, [this](const BKBugSummaryDTO& bug) {
        // The queue mode is read when the button is clicked and copied into the task.
        const QueueMode mode = model_.selectedQueueMode();
        startModelTask(model_, "add to queue",
                       [bug, mode](AppModel& model) { return model.addToQueue(bug, mode); });
    });
    connect(list_, &InboxList::menuRequested, this,
            [this](const BKBugSummaryDTO& bug, const QPoint& at) {
                QMenu* menu = rowMenu(bug);
                // The menu deletes itself when it closes. The QPointer then reads null, so
                // shownMenu returns null once the menu is gone.
                menu->setAttribute(Qt::WA_DeleteOnClose);
                shownMenu_ = menu;
                menu->popup(at);
            });

    list_->setSelectedBugID(model.selectedBugID());
    loading_->setVisible(model.isLoading());
    list_->setBugs(model.bugs());
    // Also builds the first index and chooses the first page.
    reindex();
}

bool InboxColumn::showsEmptyState() const {
    return body_->currentWidget() != list_;
}

QMenu* InboxColumn::rowMenu(const BKBugSummaryDTO& bug) {
    return queueMenu(QueueMenus::serverReviewMenu(), theme_, this,
                     [this, bug](QueueAction action) { performBugAction(model_, action, bug); });
}

void InboxColumn::reindex() {
    // Rebuilt from scratch out of the model's current bugs and queue items.
    index_ = InboxIndex(model_.bugs(), model_.queueItems());
    header_->refresh(index_);
    refilter();
}

void InboxColumn::refilter() {
    list_->setListed(index_.inboxBugs(model_.selectedAppID(), search_->text()));
    // Example: an app filter with no open bugs, or a search for text no bug contains, lists 0 rows
    // and shows page 1, "No open bugs".
    body_->setCurrentIndex(list_->listedCount() > 0 ? 0 : 1);
}

} // namespace ostrel
