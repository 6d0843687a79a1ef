#include "AppShell/RepositorySettingsView.h"

#include "AppModel/AppModel.h"
#include "AppShell/RepositoryMappingRow.h"
#include "AppShell/ShellWidgets.h"
#include "Runtime/Dialogs.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace ostrel {
namespace {

// The column widths come from RepositoryMappingRow, so headings sit over their cells; the last,
// empty cell has no fixed width and stands over the buttons.
QWidget* headerRow(const Theme& theme) {
    auto* header = new QWidget;
    auto* layout = row(header, RepositoryMappingRow::spacing);
    const auto cell = [&](const char* text, int width) {
        QLabel* label = plainLabel(QString::fromUtf8(text), theme.monoCaption, theme.textSecondary);
        if (width > 0) {
            label->setFixedWidth(width);
        }
        layout->addWidget(label);
    };
    cell("App Name", RepositoryMappingRow::nameWidth);
    cell("Bundle ID", RepositoryMappingRow::bundleWidth);
    cell("Repo Path", RepositoryMappingRow::pathWidth);
    cell("Base", RepositoryMappingRow::baseWidth);
    cell("Status", RepositoryMappingRow::statusWidth);
    cell("", 0);
    layout->addStretch(1);
    return header;
}

} // namespace

// Builds the Repo Paths page: a header bar, a worktree band bound to the model, and a scrolling
// table. The table holds a header row, a divider, one RepositoryMappingRow per app and a closing
// stretch. layOutRows matches rows_ against model_.apps() by app id. A fresh layout, on
// construction and on every show, replaces every row; appsChanged keeps the rows of apps still
// listed, along with their unsaved edits. A chosen worktree folder is written to the model and
// applied to all mappings at once, while Apply to All applies the root already set.
RepositorySettingsView::RepositorySettingsView(AppModel& model, const Theme& theme, QWidget* parent)
    : QWidget(parent), model_(model), theme_(theme),
      worktreeField_(
          plainField(theme, theme.monoCallout, QStringLiteral("Choose shared worktree folder"))),
      chooseWorktree_(new QPushButton(QStringLiteral("Choose..."))),
      applyToAll_(new QPushButton(QStringLiteral("Apply to All"))) {
    setPalette(theme.palette());
    setAutoFillBackground(true);
    auto* page = column(this, 0);
    page->addWidget(
        headerBar(theme, "folder.badge.gearshape", QStringLiteral("Repository Settings")));

    auto* band = new UnderlinedPanel;
    band->setColors(theme.fieldBackground, theme.border, 1);
    auto* bandRow = row(band, 10);
    bandRow->setContentsMargins(12, 12, 12, 12);
    bandRow->addWidget(new SymbolLabel(
        "folder", QStringLiteral("Worktree Root"),
        [&] {
            QFont font = theme.monoCaption;
            font.setWeight(QFont::DemiBold);
            return font;
        }(),
        theme.textSecondary));
    bandRow->addWidget(worktreeField_, 1);
    bandRow->addWidget(chooseWorktree_);
    bandRow->addWidget(applyToAll_);
    page->addWidget(band);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus); // its rows' fields and buttons take the focus
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* table = new QWidget;
    table->setPalette(theme.palette());
    rowsLayout_ = new QVBoxLayout(table);
    rowsLayout_->setContentsMargins(18, 18, 18, 18);
    rowsLayout_->setSpacing(10);
    rowsLayout_->addWidget(headerRow(theme));
    auto* divider = new Surface(theme.border);
    divider->setFixedHeight(1);
    rowsLayout_->addWidget(divider);
    rowsLayout_->addStretch(1);
    scroll->setWidget(table);
    page->addWidget(scroll, 1);

    // Ties the field to the model's worktree root through its getter, setter and change signal.
    bindText(*worktreeField_, model, &AppModel::worktreeRootPathString,
             &AppModel::setWorktreeRootPathString, &AppModel::worktreeRootPathStringChanged);
    connect(chooseWorktree_, &QPushButton::clicked, this,
            &RepositorySettingsView::chooseWorktreeRoot);
    connect(applyToAll_, &QPushButton::clicked, this, &RepositorySettingsView::applyWorktreeRoot);
    // A change to the app list keeps existing rows, so edits in progress are not lost.
    connect(&model, &AppModel::appsChanged, this, [this] { layOutRows(false); });
    layOutRows(true);
}

void RepositorySettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Showing the page rebuilds every row from the stored mappings, dropping unsaved edits.
    layOutRows(true);
}

void RepositorySettingsView::chooseWorktreeRoot() {
    Dialogs::FolderPanel panel;
    // Folder creation is allowed, so a new worktree root can be made from the dialog.
    panel.canCreateFolders = true;
    panel.startFolder = worktreeField_->text();
    // A chosen folder is saved and applied to all mappings at once; cancelling does nothing.
    if (const auto folder = Dialogs::chooseFolder(this, panel)) {
        model_.setWorktreeRootPathString(folder->toStdString());
        applyWorktreeRoot();
    }
}

void RepositorySettingsView::applyWorktreeRoot() {
    Tasks::start("apply worktree root", {&model_}, [model = &model_]() -> QCoro::Task<> {
        co_await model->applyWorktreeRootToAllMappings();
    });
}

// Apps are matched by id. With fresh set, no row is reused and every old row is deleted. Otherwise
// each reused row is taken out of rows_, so whatever remains belongs to apps no longer listed. For
// example, rows [A,B,C] with apps [C,A,D] give [C,A,new D], and B is deleted.
void RepositorySettingsView::layOutRows(bool fresh) {
    std::vector<RepositoryMappingRow*> kept;
    for (const BKAppDTO& app : model_.apps()) {
        const auto found = std::find_if(rows_.begin(), rows_.end(),
                                        [&](const auto* row) { return row->app().id == app.id; });
        if (!fresh && found != rows_.end()) {
            (*found)->setApp(app);
            kept.push_back(*found);
            rows_.erase(found);
        } else {
            // A new row has no parent until it is inserted into the layout below.
            kept.push_back(new RepositoryMappingRow(model_, app, theme_));
        }
    }
    for (RepositoryMappingRow* gone : rows_) {
        // Deleting a row also takes it out of the layout.
        delete gone;
    }
    rows_ = std::move(kept);
    for (RepositoryMappingRow* row : rows_) {
        // Every row is removed and then reinserted, so the layout order follows the model's order.
        rowsLayout_->removeWidget(row);
    }
    // After the header row and the divider, before the closing stretch.
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        // The offset of 2 skips the header row and the divider; for example, three rows go to
        // positions 2, 3 and 4, and the stretch stays last.
        rowsLayout_->insertWidget(static_cast<int>(index) + 2, rows_[index]);
    }
}

} // namespace ostrel
