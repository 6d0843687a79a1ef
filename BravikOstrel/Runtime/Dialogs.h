#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

// The modal questions the application asks: folder and file panels, message boxes and
// confirmations. Tests queue the answers beforehand; a queued answer is taken instead of
// showing the dialog, and every question asked is recorded for the test to read.
namespace ostrel::Dialogs {

struct FolderPanel {
    bool canCreateFolders = false;
    QString prompt = QStringLiteral("Choose"); // the confirm button
    QString startFolder;
};

// The folder chosen, or none when the panel was cancelled.
std::optional<QString> chooseFolder(QWidget* parent, const FolderPanel& panel);

struct SavePanel {
    QString title;
    QString prompt; // the confirm button
    QString suggestedName;
};

// Files to open (several may be chosen, folders not), or none when the panel was cancelled.
std::optional<QStringList> chooseFiles(QWidget* parent);

// Where to save, or none when the panel was cancelled. The panel may create folders and asks
// before it replaces a file.
std::optional<QString> chooseSaveFile(QWidget* parent, const SavePanel& panel);

// A message box with the buttons, the first being the default and the last pressed by Escape
// or by closing the window; the text of the button pressed, or none when it was ended
// otherwise (a quit dismissed it). The texts are plain text.
std::optional<QString> ask(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                           const QString& text, const QStringList& buttons);

// Asks the question, whose text is the box's only text, with a destructive button and
// "Cancel" (the default and Escape button), without blocking: `answered` is called once with
// whether the destructive button was pressed, also when the box is closed otherwise. Gives the
// box while it is shown, none when a queued answer ("Cancel", the destructive button's text or
// none) answered at once.
QMessageBox* confirm(QWidget* parent, const QString& question, const QString& destructiveButton,
                     std::function<void(bool)> answered);

// ---- For tests
struct Asked {
    QString title; // "Choose Folder" and "Choose Files" for those panels, a save panel's title
    QString text;  // the prompt of a folder panel, the suggested name of a save panel
};

void queueFolderAnswer(std::optional<QString> folder);
void queueFilesAnswer(std::optional<QStringList> files);
void queueSaveAnswer(std::optional<QString> path);
// Also the answers of confirmations.
void queueButtonAnswer(std::optional<QString> button);
// The answers not taken yet, all of them dropped by `reset`.
int pendingAnswers();
// The questions asked since the last `reset`, in order.
const std::vector<Asked>& asked();
void reset();

} // namespace ostrel::Dialogs
