/*
 * Every question first records itself in the shared script. It then takes the front queued answer
 * if that answer is of its own kind, and only otherwise shows a real Qt dialog. The queue is first
 * in, first out across all kinds: an answer of another kind at the front stays put and the dialog
 * is shown, so tests queue answers in the order the questions come. The panels and `ask` block in
 * exec, while `confirm` returns at once and reports through its callback. `reset` empties the
 * queue and the record together.
 */
#include "Runtime/Dialogs.h"

#include <QFileDialog>
#include <QPushButton>
#include <deque>
#include <variant>

namespace ostrel::Dialogs {
namespace {

// Each answer kind wraps an optional so a test can queue a cancel (none) as well as a choice.
struct FolderAnswer {
    std::optional<QString> folder;
};
struct FilesAnswer {
    std::optional<QStringList> files;
};
struct SaveAnswer {
    std::optional<QString> path;
};
struct ButtonAnswer {
    std::optional<QString> button;
};
using Answer = std::variant<FolderAnswer, FilesAnswer, SaveAnswer, ButtonAnswer>;

// The answers waiting to be taken from the front, and the record of every question asked, in the
// order asked.
struct Script {
    std::deque<Answer> answers;
    std::vector<Asked> asked;
};

// One script for the whole program, built on first use and shared by every question, queue call
// and `reset`.
Script& script() {
    static Script shared;
    return shared;
}

// The next queued answer when it is of the kind asked for.
template <typename Kind> std::optional<Kind> takeAnswer() {
    auto& answers = script().answers;
    // A front answer of another kind stays queued: a FolderAnswer at the front when chooseFiles
    // asks leaves the queue unchanged, and the real dialog is shown.
    if (answers.empty() || !std::holds_alternative<Kind>(answers.front())) {
        return std::nullopt;
    }
    // The whole answer is moved out first: copying the alternative out of the queue draws a
    // false -Wmaybe-uninitialized from GCC 12 at -O3.
    Answer taken = std::move(answers.front());
    answers.pop_front();
    return std::get<Kind>(std::move(taken));
}

} // namespace

std::optional<QString> chooseFolder(QWidget* parent, const FolderPanel& panel) {
    // Recorded before the queue is checked, so a question counts as asked whether a queued answer
    // or the user answers it.
    script().asked.push_back({QStringLiteral("Choose Folder"), panel.prompt});
    if (auto answer = takeAnswer<FolderAnswer>()) {
        return answer->folder;
    }
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // ReadOnly is what keeps the dialog from offering to create folders, so that is allowed only
    // when the panel asks for it.
    dialog.setOption(QFileDialog::ReadOnly, !panel.canCreateFolders);
    dialog.setLabelText(QFileDialog::Accept, panel.prompt);
    // An empty start folder leaves the dialog at its own default directory.
    if (!panel.startFolder.isEmpty()) {
        dialog.setDirectory(panel.startFolder);
    }
    // A cancel and an acceptance with nothing selected both give none; otherwise only the first
    // selected path is returned.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}

std::optional<QStringList> chooseFiles(QWidget* parent) {
    // A files panel has no prompt, so the recorded text is empty.
    script().asked.push_back({QStringLiteral("Choose Files"), QString()});
    if (auto answer = takeAnswer<FilesAnswer>()) {
        return answer->files;
    }
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    // An accepted panel gives the whole selection, which may hold several paths.
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.selectedFiles();
}

std::optional<QString> chooseSaveFile(QWidget* parent, const SavePanel& panel) {
    // Recorded under the panel's title, with the suggested name as its text.
    script().asked.push_back({panel.title, panel.suggestedName});
    if (auto answer = takeAnswer<SaveAnswer>()) {
        return answer->path;
    }
    QFileDialog dialog(parent, panel.title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setLabelText(QFileDialog::Accept, panel.prompt);
    // Preselects the suggested name in the dialog's name field.
    dialog.selectFile(panel.suggestedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}

std::optional<QString> ask(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                           const QString& text, const QStringList& buttons) {
    script().asked.push_back({title, text});
    // A queued answer is returned as it stands, without being checked against `buttons`.
    if (auto answer = takeAnswer<ButtonAnswer>()) {
        return answer->button;
    }
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
    // Plain text, so markup characters in the text are shown as written.
    box.setTextFormat(Qt::PlainText);
    for (const QString& label : buttons) {
        // Every button takes AcceptRole; which one was pressed is read from clickedButton after
        // exec, not from exec's result.
        QPushButton* button = box.addButton(label, QMessageBox::AcceptRole);
        // Matched by text, so the button labelled like the first entry becomes the default.
        if (label == buttons.constFirst()) {
            box.setDefaultButton(button);
        }
        // Without one, neither Escape nor the window's close button would end the box.
        box.setEscapeButton(button);
    }
    box.exec();
    // No clicked button, as when a quit dismisses the box, gives none.
    if (const auto* pressed = box.clickedButton()) {
        if (const auto* push = qobject_cast<const QPushButton*>(pressed)) {
            return push->text();
        }
    }
    return std::nullopt;
}

QMessageBox* confirm(QWidget* parent, const QString& question, const QString& destructiveButton,
                     std::function<void(bool)> answered) {
    script().asked.push_back({question, QString()});
    // A queued answer calls `answered` before confirm returns, and nullptr says that no box is
    // shown. Only the destructive button's exact text counts as yes, so "Cancel" or none gives
    // false.
    if (auto answer = takeAnswer<ButtonAnswer>()) {
        answered(answer->button == destructiveButton);
        return nullptr;
    }
    // Made on the heap because it outlives this call; WA_DeleteOnClose deletes it once it closes.
    auto* box =
        new QMessageBox(QMessageBox::Warning, question, question, QMessageBox::NoButton, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    // Window-modal and shown with open(), so only the parent window is blocked and this call
    // returns while the box is up.
    box->setWindowModality(Qt::WindowModal);
    QPushButton* destructive = box->addButton(destructiveButton, QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Cancel is both the default and the Escape button, so neither Enter nor Escape alone
    // confirms.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // finished fires however the box ends, so any ending but a click on the destructive button,
    // closing the window included, reports false. The box is the connection's context, so the
    // connection goes with it.
    QObject::connect(box, &QDialog::finished, box, [box, destructive, answered] {
        answered(box->clickedButton() == destructive);
    });
    box->open();
    // The caller's pointer is good only until the box closes and deletes itself.
    return box;
}

void queueFolderAnswer(std::optional<QString> folder) {
    // Appended at the back; questions take answers from the front, in the order queued.
    script().answers.emplace_back(FolderAnswer{std::move(folder)});
}

void queueFilesAnswer(std::optional<QStringList> files) {
    script().answers.emplace_back(FilesAnswer{std::move(files)});
}

void queueSaveAnswer(std::optional<QString> path) {
    script().answers.emplace_back(SaveAnswer{std::move(path)});
}

void queueButtonAnswer(std::optional<QString> button) {
    script().answers.emplace_back(ButtonAnswer{std::move(button)});
}

int pendingAnswers() {
    return static_cast<int>(script().answers.size());
}

const std::vector<Asked>& asked() {
    return script().asked;
}

void reset() {
    // Replaces the whole script, dropping untaken answers and the record of questions at once.
    script() = Script{};
}

} // namespace ostrel::Dialogs
