#include "Runtime/Dialogs.h"

#include <QFileDialog>
#include <QPushButton>
#include <deque>
#include <variant>

namespace ostrel::Dialogs {
namespace {

struct FolderAnswer {
    std::optional<QString> folder;
};
struct ButtonAnswer {
    std::optional<QString> button;
};
using Answer = std::variant<FolderAnswer, ButtonAnswer>;

struct Script {
    std::deque<Answer> answers;
    std::vector<Asked> asked;
};

Script& script() {
    static Script shared;
    return shared;
}

// The next queued answer when it is of the kind asked for.
template <typename Kind> std::optional<Kind> takeAnswer() {
    auto& answers = script().answers;
    if (answers.empty() || !std::holds_alternative<Kind>(answers.front())) {
        return std::nullopt;
    }
    Kind answer = std::get<Kind>(answers.front());
    answers.pop_front();
    return answer;
}

} // namespace

std::optional<QString> chooseFolder(QWidget* parent, const FolderPanel& panel) {
    script().asked.push_back({QStringLiteral("Choose Folder"), panel.prompt});
    if (auto answer = takeAnswer<FolderAnswer>()) {
        return answer->folder;
    }
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::ReadOnly, !panel.canCreateFolders);
    dialog.setLabelText(QFileDialog::Accept, panel.prompt);
    if (!panel.startFolder.isEmpty()) {
        dialog.setDirectory(panel.startFolder);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}

std::optional<QString> ask(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                           const QString& text, const QStringList& buttons) {
    script().asked.push_back({title, text});
    if (auto answer = takeAnswer<ButtonAnswer>()) {
        return answer->button;
    }
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    for (const QString& label : buttons) {
        QPushButton* button = box.addButton(label, QMessageBox::AcceptRole);
        if (label == buttons.constFirst()) {
            box.setDefaultButton(button);
        }
    }
    box.exec();
    if (const auto* pressed = box.clickedButton()) {
        if (const auto* push = qobject_cast<const QPushButton*>(pressed)) {
            return push->text();
        }
    }
    return std::nullopt;
}

void queueFolderAnswer(std::optional<QString> folder) {
    script().answers.emplace_back(FolderAnswer{std::move(folder)});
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
    script() = Script{};
}

} // namespace ostrel::Dialogs
