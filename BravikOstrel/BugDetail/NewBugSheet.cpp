/*
 * A window-modal dialog that files a bug against one of the model's apps. showApps rebuilds the
 * picker from the model's sorted apps on every model change, and it swaps the form for an
 * empty-state panel when there are none. showState then brings the picker index, the Create button
 * and the spinner in line with selectedAppID_, the title and isSubmitting_. Each showing picks a
 * default app. submit starts an asynchronous create through the model, and the coroutine touches
 * the sheet afterwards only if the sheet still exists.
 */
#include "BugDetail/NewBugSheet.h"

#include "AppModel/AppModel.h"
#include "AppShell/ShellWidgets.h"
#include "AppShell/Spinner.h"
#include "BugDetail/DetailButtons.h"
#include "BugDetail/NewBugChoices.h"
#include "BugDetail/PlaceholderTextEditor.h"
#include "MainWindow/EmptyState.h"
#include "Runtime/Icons.h"
#include "Runtime/Tasks.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace ostrel {
namespace {

// A fixed width for the grid's left-hand labels, so "Category" and "Title" line up.
constexpr int labelWidth = 82;

QLabel* formLabel(const QString& text, const Theme& theme, QWidget* parent) {
    QLabel* label = plainLabel(text, theme.monoCaption, theme.textSecondary, parent);
    label->setFixedWidth(labelWidth);
    return label;
}

} // namespace

NewBugSheet::NewBugSheet(AppModel& model, const Theme& theme, QWidget* parent)
    : QDialog(parent), model_(model) {
    setWindowTitle(QStringLiteral("New Bug"));
    setWindowModality(Qt::WindowModal);
    setAutoFillBackground(true);
    setPalette(theme.palette());
    setFixedWidth(540);

    // Header.
    auto* header = new QHBoxLayout;
    header->addWidget(new SymbolLabel("plus.bubble", QStringLiteral("New Bug"),
                                      theme.monoFont(TextStyle::title3, QFont::DemiBold),
                                      theme.textPrimary, this));
    header->addStretch(1);
    close_ =
        DetailButtons::plainSymbol(theme, "xmark", theme.textSecondary, QStringLiteral("Close"),
                                   QFontMetrics(theme.font(TextStyle::body)).height(), this);
    header->addWidget(close_);

    // The form, or the placeholder when no app is known.
    noApps_ = new EmptyState("app.dashed", QStringLiteral("No app categories"), theme, this);
    noApps_->setFixedHeight(160);
    form_ = new QWidget(this);
    auto* formColumn = new QVBoxLayout(form_);
    formColumn->setContentsMargins(0, 0, 0, 0);
    formColumn->setSpacing(12);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(12);
    picker_ = new QComboBox(form_);
    picker_->setAccessibleName(QStringLiteral("Category"));
    picker_->setFont(theme.font(TextStyle::body));
    title_ = new QLineEdit(form_);
    title_->setPlaceholderText(QStringLiteral("Title"));
    title_->setFont(theme.font(TextStyle::body));
    // Its outline is the box's, as the description's.
    title_->setFrame(false);
    grid->addWidget(formLabel(QStringLiteral("Category"), theme, form_), 0, 0);
    grid->addWidget(picker_, 0, 1);
    grid->addWidget(formLabel(QStringLiteral("Title"), theme, form_), 1, 0);
    grid->addWidget(fieldBox(theme, title_, 6, theme.fieldBackground), 1, 1);
    grid->setColumnStretch(1, 1);
    formColumn->addLayout(grid);
    auto* descriptionColumn = new QVBoxLayout;
    descriptionColumn->setSpacing(6);
    descriptionColumn->addWidget(
        plainLabel(QStringLiteral("Description"), theme.monoCaption, theme.textSecondary, form_));
    description_ = new PlaceholderTextEditor(QStringLiteral("Description"), 140, theme, form_);
    descriptionColumn->addWidget(description_);
    formColumn->addLayout(descriptionColumn);

    // Footer.
    auto* footer = new QHBoxLayout;
    footer->setSpacing(10);
    footer->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    // Cancel is not auto-default, so Return presses Create Bug, the dialog's default button.
    cancel_->setAutoDefault(false);
    spinner_ = new Spinner(QFontMetrics(font()).height(), theme.textSecondary, this);
    spinner_->hide();
    create_ = new QPushButton(QStringLiteral("Create Bug"), this);
    Icons::setSymbol(*create_, "paperplane.fill", theme.textPrimary);
    create_->setDefault(true);
    footer->addWidget(cancel_);
    footer->addWidget(spinner_);
    footer->addWidget(create_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    column->addLayout(header);
    column->addWidget(noApps_);
    column->addWidget(form_);
    column->addLayout(footer);

    connect(close_, &QToolButton::clicked, this, &QDialog::reject);
    // The close button and Cancel both reject the dialog.
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(create_, &QPushButton::clicked, this, &NewBugSheet::submit);
    // activated fires only on user choice and not on showState's setCurrentIndex, so this does not
    // loop. The index is bounds-checked against pickerApps_, whose order matches the combo's
    // items.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && static_cast<std::size_t>(index) < pickerApps_.size()) {
            setSelectedAppID(pickerApps_[static_cast<std::size_t>(index)].id);
        }
    });
    // Every title edit re-evaluates whether Create is enabled.
    connect(title_, &QLineEdit::textChanged, this, &NewBugSheet::showState);
    connect(&model, &AppModel::appsChanged, this, &NewBugSheet::showApps);
    // Fills the picker once at construction; the default selection waits for showEvent.
    showApps();
}

std::optional<BKAppDTO> NewBugSheet::selectedApp() const {
    // The lookup runs in the picker's list, so an unset id yields the first app.
    return NewBugChoices::selectedApp(pickerApps_, selectedAppID_);
}

bool NewBugSheet::canSubmit() const {
    return NewBugChoices::canSubmit(selectedApp(), title(), isSubmitting_);
}

QString NewBugSheet::title() const {
    return title_->text();
}

QString NewBugSheet::description() const {
    return description_->text();
}

void NewBugSheet::setSelectedAppID(std::optional<Uuid> id) {
    selectedAppID_ = id;
    showState();
}

void NewBugSheet::selectDefaultApp() {
    // Example: with no choice yet and the model's selected app listed, that app's id is chosen.
    setSelectedAppID(
        NewBugChoices::defaultAppID(pickerApps_, selectedAppID_, model_.selectedAppID()));
}

void NewBugSheet::submit() {
    const auto app = selectedApp();
    // canSubmit also checks isSubmitting_, so a second call while a filing runs returns here.
    if (!app || !canSubmit()) {
        return;
    }
    // These are set before the task starts, so the button disables and the spinner shows at once.
    isSubmitting_ = true;
    showState();
    // The app, title and description are captured as copies, so later edits do not change what is
    // filed. The sheet is held by QPointer because it may be destroyed before the coroutine
    // resumes.
    Tasks::start("create bug", {&model_},
                 [sheet = QPointer(this), model = &model_, app = *app,
                  title = title().toStdString(),
                  description = description().toStdString()]() -> QCoro::Task<> {
                     const bool filed = co_await model->createBug(app, title, description);
                     // The sheet is gone, so there is nothing left to update.
                     if (!sheet) {
                         co_return;
                     }
                     sheet->isSubmitting_ = false;
                     sheet->showState();
                     // On failure the sheet stays open with its text; only success accepts it.
                     if (filed) {
                         sheet->accept();
                     }
                 });
}

bool NewBugSheet::showsNoApps() const {
    // isHidden instead of isVisible, so the answer does not depend on whether the dialog itself is
    // shown.
    return !noApps_->isHidden();
}

void NewBugSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Each showing re-picks the default after the base class's handling.
    selectDefaultApp();
}

void NewBugSheet::showApps() {
    pickerApps_ = NewBugChoices::sortedApps(model_.apps());
    // Clearing the picker drops its current index; showState sets it again from selectedAppID_.
    picker_->clear();
    for (const BKAppDTO& app : pickerApps_) {
        picker_->addItem(QString::fromStdString(app.name));
    }
    // Exactly one of the empty-state panel and the form is visible.
    noApps_->setVisible(pickerApps_.empty());
    form_->setVisible(!pickerApps_.empty());
    showState();
}

void NewBugSheet::showState() {
    // A chosen app that is no longer listed shows as no entry.
    const auto at = NewBugChoices::selectedAppIndex(pickerApps_, selectedAppID_);
    picker_->setCurrentIndex(at ? static_cast<int>(*at) : -1);
    create_->setEnabled(canSubmit());
    spinner_->setVisible(isSubmitting_);
}

} // namespace ostrel
