#pragma once

#include "AppShell/ShellWidgets.h"
#include "MainWindow/Theme.h"

#include <QStringList>
#include <vector>

class QPushButton;
class QShortcut;
class QToolButton;
class QVBoxLayout;

namespace ostrel {

class PlaceholderTextEditor;
class Spinner;

// The composer's card: the editor ("Write a comment"), the files chosen for the next comment,
// "Attach File" and "Post Comment" (also Ctrl+Return while the composer has focus). It shows
// what the detail pane gives it and reports the user's requests; the pane decides.
class CommentComposer final : public Surface {
    Q_OBJECT

public:
    explicit CommentComposer(const Theme& theme, QWidget* parent = nullptr);

    PlaceholderTextEditor& editor() const { return *editor_; }
    QString text() const;
    void setText(const QString& text);
    // The pending files, one row each, by path.
    void setPendingFiles(const QStringList& paths);
    // Busy: the progress indicator shows and "Attach File" is disabled.
    void setPosting(bool posting);
    void setCanPost(bool canPost);

    QPushButton& attachButton() const { return *attach_; }
    QPushButton& postButton() const { return *post_; }
    // The remove buttons of the pending rows, in order.
    std::vector<QToolButton*> removeButtons() const;
    QStringList shownFiles() const;

signals:
    void textChanged();
    void attachRequested();
    void postRequested();
    void removeRequested(const QString& path);

private:
    Theme theme_;
    PlaceholderTextEditor* editor_;
    QWidget* pending_;
    QVBoxLayout* pendingRows_;
    std::vector<std::pair<QString, QToolButton*>> pendingButtons_;
    QPushButton* attach_;
    Spinner* spinner_;
    QPushButton* post_;
    QShortcut* postShortcut_;
};

} // namespace ostrel
