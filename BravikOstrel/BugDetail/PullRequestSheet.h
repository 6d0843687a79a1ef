#pragma once

#include "MainWindow/Theme.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class QShortcut;

namespace ostrel {

class Spinner;

// The sheet in which the user types a bug's pull-request address: the field, "Cancel",
// "Clear" and "Save" (Ctrl+Return). Return in the field does nothing. It shows the detail
// pane's draft and busy state and reports the user's requests; the pane decides.
class PullRequestSheet final : public QDialog {
    Q_OBJECT

public:
    PullRequestSheet(const Theme& theme, QWidget* parent);

    void setDraft(const QString& draft);
    QString draft() const;
    // Busy: the field and the three buttons are disabled and a progress indicator shows.
    void setUpdating(bool updating);

    QLineEdit& field() const { return *field_; }
    QPushButton& cancelButton() const { return *cancel_; }
    QPushButton& clearButton() const { return *clear_; }
    QPushButton& saveButton() const { return *save_; }

signals:
    void draftEdited(const QString& draft);
    void cancelRequested();
    void clearRequested();
    void saveRequested();

private:
    QLineEdit* field_;
    QPushButton* cancel_;
    Spinner* spinner_;
    QPushButton* clear_;
    QPushButton* save_;
    QShortcut* saveShortcut_;
};

} // namespace ostrel
