/*
 * A window-modal dialog for editing one pull-request address, with no state beyond its field. The
 * owner pushes the draft with setDraft and the busy state with setUpdating. The sheet reports user
 * edits and the Cancel, Clear and Save requests as signals and never closes or saves on its own.
 * Save can be reached by the button or by Ctrl+Return, and the shortcut follows the button's
 * enabled state.
 */
#include "BugDetail/PullRequestSheet.h"

#include "AppShell/ShellWidgets.h"
#include "AppShell/Spinner.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace ostrel {
namespace {

// Builds each of the sheet's three buttons with no default role.
QPushButton* sheetButton(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    // Return in the field must not press a button.
    button->setAutoDefault(false);
    // With no default button, no button is pressed by Return.
    button->setDefault(false);
    return button;
}

} // namespace

PullRequestSheet::PullRequestSheet(const Theme& theme, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Pull Request"));
    setWindowModality(Qt::WindowModal);
    setAutoFillBackground(true);
    setPalette(theme.palette());
    setFixedWidth(460);

    QLabel* title = plainLabel(QStringLiteral("Pull Request"), theme.font(TextStyle::headline),
                               theme.textPrimary, this);
    field_ = new QLineEdit(this);
    field_->setFont(theme.font(TextStyle::body));
    field_->setPlaceholderText(QStringLiteral("https://git.example.com/owner/repo/pull/123"));
    field_->setClearButtonEnabled(false);
    field_->setFrame(false); // the box draws the outline
    cancel_ = sheetButton(QStringLiteral("Cancel"), this);
    spinner_ = new Spinner(QFontMetrics(font()).height(), theme.textSecondary, this);
    spinner_->hide();
    clear_ = sheetButton(QStringLiteral("Clear"), this);
    QPalette clearPalette = clear_->palette();
    // Clear's text is drawn in the theme's red.
    clearPalette.setColor(QPalette::ButtonText, theme.systemRed);
    clear_->setPalette(clearPalette);
    save_ = sheetButton(QStringLiteral("Save"), this);
    save_->setToolTip(QStringLiteral("Save (Ctrl+Return)"));
    // The shortcut is parented to the dialog, so it works wherever the focus is inside it.
    saveShortcut_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    buttons->addWidget(spinner_);
    buttons->addWidget(clear_);
    buttons->addWidget(save_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);
    column->addWidget(title);
    column->addWidget(fieldBox(theme, field_, 6, theme.fieldBackground));
    column->addLayout(buttons);

    // textEdited, not textChanged, so setDraft's setText is not reported back as a user edit.
    connect(field_, &QLineEdit::textEdited, this, &PullRequestSheet::draftEdited);
    connect(cancel_, &QPushButton::clicked, this, &PullRequestSheet::cancelRequested);
    connect(clear_, &QPushButton::clicked, this, &PullRequestSheet::clearRequested);
    connect(save_, &QPushButton::clicked, this, &PullRequestSheet::saveRequested);
    connect(saveShortcut_, &QShortcut::activated, this, [this] {
        // The shortcut does nothing while Save is disabled, for example during setUpdating(true).
        if (save_->isEnabled()) {
            emit saveRequested();
        }
    });
    // Escape or the window's close: the same as "Cancel".
    connect(this, &QDialog::rejected, this, &PullRequestSheet::cancelRequested);
}

void PullRequestSheet::setDraft(const QString& draft) {
    // Equal text is skipped because setText would move the cursor while the owner echoes back what
    // the user typed.
    if (field_->text() != draft) {
        field_->setText(draft);
    }
}

QString PullRequestSheet::draft() const {
    return field_->text();
}

void PullRequestSheet::setUpdating(bool updating) {
    // The field and all three buttons share one enabled state.
    for (QWidget* control : std::initializer_list<QWidget*>{field_, cancel_, clear_, save_}) {
        control->setEnabled(!updating);
    }
    spinner_->setVisible(updating);
}

} // namespace ostrel
