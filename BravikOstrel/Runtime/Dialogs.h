#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class QWidget;

// The modal questions the application asks: folder panels and message boxes. Tests queue
// the answers beforehand; a queued answer is taken instead of showing the dialog, and every
// question asked is recorded for the test to read.
namespace ostrel::Dialogs {

struct FolderPanel {
    bool canCreateFolders = false;
    QString prompt = QStringLiteral("Choose"); // the confirm button
    QString startFolder;
};

// The folder chosen, or none when the panel was cancelled.
std::optional<QString> chooseFolder(QWidget* parent, const FolderPanel& panel);

// A message box with the buttons, the first being the default; the text of the button
// pressed, or none when it was closed otherwise. The texts are plain text.
std::optional<QString> ask(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                           const QString& text, const QStringList& buttons);

// ---- For tests
struct Asked {
    QString title; // "Choose Folder" for a folder panel
    QString text;  // the panel's prompt for a folder panel
};

void queueFolderAnswer(std::optional<QString> folder);
void queueButtonAnswer(std::optional<QString> button);
// The answers not taken yet, all of them dropped by `reset`.
int pendingAnswers();
// The questions asked since the last `reset`, in order.
const std::vector<Asked>& asked();
void reset();

} // namespace ostrel::Dialogs
