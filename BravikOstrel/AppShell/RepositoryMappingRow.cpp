/*
 * Edits one reporting app's repository mapping: name and bundle labels, a path field with a folder
 * chooser, a base branch field, a status label, and Validate and Clear buttons. The constructor
 * fills the fields from the stored mapping, or with an empty path and "main". validate and clear
 * run as tasks on the model; when one ends, the row updates itself only if it still exists, then
 * emits settled. followModel runs on every change to the model's mappings or mapping focus. It
 * only redraws the status symbol and the path box outline, so text the user is editing survives
 * those changes.
 */
#include "AppShell/RepositoryMappingRow.h"

#include "AppModel/AppModel.h"
#include "AppShell/ShellWidgets.h"
#include "MainWindow/PlainText.h"
#include "Runtime/Dialogs.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace ostrel {
namespace {

// Only status text equal to "Valid" is accent-coloured in setStatusText; any other text, including
// a message from the model, is orange.
constexpr const char* valid = "Valid";
constexpr const char* unmapped = "Unmapped";

// The fixed width matches the header row's column of the same name, so the cells line up under
// their headings.
ElidedLabel* elidedLabel(Qt::TextElideMode mode, const QFont& font, QColor colour, int width) {
    auto* label = new ElidedLabel(mode);
    label->setFont(font);
    setTextColor(*label, colour);
    label->setFixedWidth(width);
    return label;
}

// The whole text is the tool tip of its shortened form.
void setElided(ElidedLabel& label, const QString& text) {
    label.setFullText(text);
    PlainText::setToolTip(label, text);
}

} // namespace

RepositoryMappingRow::RepositoryMappingRow(AppModel& model, BKAppDTO app, const Theme& theme,
                                           QWidget* parent)
    : QWidget(parent), model_(model), app_(std::move(app)), theme_(theme),
      name_(elidedLabel(Qt::ElideRight, theme.monoCallout, theme.textPrimary, nameWidth)),
      bundle_(elidedLabel(Qt::ElideMiddle, theme.font(TextStyle::caption), theme.textSecondary,
                          bundleWidth)),
      pathField_(plainField(theme, theme.monoCallout, QStringLiteral("Choose repository"))),
      choose_(new QPushButton(QStringLiteral("Choose..."))), pathBox_(new Surface(theme.panel)),
      baseField_(plainField(theme, theme.monoCallout, QStringLiteral("main"))),
      baseBox_(fieldBox(theme, baseField_, 8)),
      status_(new SymbolLabel("exclamationmark.circle", {}, theme.monoCallout, theme.systemOrange)),
      validate_(new QPushButton(QStringLiteral("Validate"))),
      clear_(new QPushButton(QStringLiteral("Clear"))) {
    auto* layout = row(this, spacing);
    layout->addWidget(name_);
    layout->addWidget(bundle_);

    pathBox_->setRoundedOutline(theme.border, 6);
    pathBox_->setFixedWidth(pathWidth);
    auto* pathRow = row(pathBox_, 6);
    pathRow->setContentsMargins(8, 8, 8, 8);
    pathRow->addWidget(pathField_, 1);
    pathRow->addWidget(choose_);
    layout->addWidget(pathBox_);
    baseBox_->setFixedWidth(baseWidth);
    layout->addWidget(baseBox_);
    status_->setFixedWidth(statusWidth);
    layout->addWidget(status_);
    layout->addWidget(validate_);
    layout->addWidget(clear_);
    layout->addStretch(1);

    // Fills the name and bundle labels from the app passed to the constructor.
    setApp(app_);
    // With a stored mapping the fields show its path and base, and the status reads "Valid".
    // Without one the path is empty, the base is "main" and the status reads "Unmapped".
    const auto existing = model.mapping(app_.bundleID);
    pathField_->setText(existing ? QString::fromStdString(existing->repoPath) : QString());
    baseField_->setText(existing ? QString::fromStdString(existing->baseBranch)
                                 : QStringLiteral("main"));
    setStatusText(existing ? valid : unmapped);
    followModel();
    updateValidateButton();

    // Keeps Validate disabled whenever the path field is empty.
    connect(pathField_, &QLineEdit::textChanged, this, &RepositoryMappingRow::updateValidateButton);
    connect(choose_, &QPushButton::clicked, this, &RepositoryMappingRow::choose);
    connect(validate_, &QPushButton::clicked, this, &RepositoryMappingRow::validate);
    connect(clear_, &QPushButton::clicked, this, &RepositoryMappingRow::clear);
    // Model changes only update the symbol and outline, never the fields or the status text.
    connect(&model, &AppModel::mappingsChanged, this, &RepositoryMappingRow::followModel);
    connect(&model, &AppModel::mappingFocusBundleIDChanged, this,
            &RepositoryMappingRow::followModel);
}

void RepositoryMappingRow::setApp(BKAppDTO app) {
    app_ = std::move(app);
    setElided(*name_, QString::fromStdString(app_.name));
    setElided(*bundle_, QString::fromStdString(app_.bundleID));
}

void RepositoryMappingRow::validate() {
    // This disables Validate until the result arrives, so another click cannot start a second
    // validation meanwhile.
    isValidating_ = true;
    updateValidateButton();
    // The model's work goes on when the row closes; only what the row shows is dropped.
    QPointer<RepositoryMappingRow> self(this);
    // The path and base are read now; edits made while the validation runs do not change what is
    // validated and saved.
    Tasks::start("validate mapping", {&model_},
                 [self, model = &model_, app = app_, path = pathField_->text().toStdString(),
                  base = baseField_->text().toStdString()]() -> QCoro::Task<> {
                     const GitValidationResult result =
                         co_await model->validateAndSaveMapping(app, path, base);
                     if (!self) {
                         co_return;
                     }
                     // On success the path field is replaced by the repository root that the
                     // validation reported, when it reported one.
                     if (result.isValid && result.repositoryRoot) {
                         self->pathField_->setText(QString::fromStdString(*result.repositoryRoot));
                     }
                     // The model's message wins when it is not empty; otherwise the status reads
                     // "Valid" or "Invalid".
                     self->setStatusText(
                         !result.message.empty()
                             ? QString::fromStdString(result.message)
                             : QString::fromUtf8(result.isValid ? valid : "Invalid"));
                     self->isValidating_ = false;
                     self->updateValidateButton();
                     emit self->settled();
                 });
}

void RepositoryMappingRow::clear() {
    QPointer<RepositoryMappingRow> self(this);
    // Clearing empties the path and resets the status but leaves the base field as typed.
    Tasks::start("clear mapping", {&model_},
                 [self, model = &model_, bundleID = app_.bundleID]() -> QCoro::Task<> {
                     co_await model->deleteMapping(bundleID);
                     if (!self) {
                         co_return;
                     }
                     self->pathField_->clear();
                     self->setStatusText(QString::fromUtf8(unmapped));
                     emit self->settled();
                 });
}

// Choosing a folder only sets the field; nothing is saved until Validate. Cancelling leaves the
// field unchanged.
void RepositoryMappingRow::choose() {
    Dialogs::FolderPanel panel;
    panel.startFolder = pathField_->text();
    if (const auto folder = Dialogs::chooseFolder(this, panel)) {
        pathField_->setText(*folder);
    }
}

void RepositoryMappingRow::setStatusText(const QString& text) {
    status_->setText(text);
    PlainText::setToolTip(*status_, text);
    // Long messages wrap inside the fixed-width status cell, and the tool tip holds the whole
    // text.
    status_->setWordWrap(true);
    status_->setColour(text == QString::fromUtf8(valid) ? theme_.accent : theme_.systemOrange);
}

void RepositoryMappingRow::followModel() {
    // The symbol depends on whether a mapping is stored, not on the status text.
    status_->setSymbol(model_.mapping(app_.bundleID) ? "checkmark.circle"
                                                     : "exclamationmark.circle");
    // The path box is outlined in accent while the model's mapping focus is this app's bundle id.
    const bool focused = model_.mappingFocusBundleID() == app_.bundleID;
    pathBox_->setLineColour(focused ? theme_.accent : theme_.border);
}

void RepositoryMappingRow::updateValidateButton() {
    validate_->setEnabled(!pathField_->text().isEmpty() && !isValidating_);
}

} // namespace ostrel
