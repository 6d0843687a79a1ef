#pragma once

#include "Backend/WireRecords.h"
#include "Common/Uuid.h"
#include "MainWindow/Theme.h"

#include <QDialog>
#include <optional>
#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;
class QWidget;

namespace ostrel {

class AppModel;
class EmptyState;
class PlaceholderTextEditor;
class Spinner;

// The sheet that files a new bug: the app ("Category"), a title and a description, and
// "Create Bug". It closes itself once the bug is filed; after a failure it stays open with
// everything typed, and the model's message says why. A new sheet starts empty.
class NewBugSheet final : public QDialog {
    Q_OBJECT

public:
    NewBugSheet(AppModel& model, const Theme& theme, QWidget* parent);

    const std::optional<Uuid>& selectedAppID() const { return selectedAppID_; }
    void setSelectedAppID(std::optional<Uuid> id);
    QString title() const;
    QString description() const;
    bool isSubmitting() const { return isSubmitting_; }

    std::optional<BKAppDTO> selectedApp() const;
    bool canSubmit() const;
    void selectDefaultApp();
    void submit();

    // ---- What it shows, for tests
    bool showsNoApps() const;
    EmptyState& noApps() const { return *noApps_; }
    QComboBox& appPicker() const { return *picker_; }
    QLineEdit& titleField() const { return *title_; }
    PlaceholderTextEditor& descriptionEditor() const { return *description_; }
    QPushButton& createButton() const { return *create_; }
    QPushButton& cancelButton() const { return *cancel_; }
    QToolButton& closeButton() const { return *close_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showApps();
    void showState();

    AppModel& model_;
    std::optional<Uuid> selectedAppID_;
    bool isSubmitting_ = false;
    std::vector<BKAppDTO> pickerApps_;
    QToolButton* close_;
    EmptyState* noApps_;
    QWidget* form_;
    QComboBox* picker_;
    QLineEdit* title_;
    PlaceholderTextEditor* description_;
    QPushButton* cancel_;
    Spinner* spinner_;
    QPushButton* create_;
};

} // namespace ostrel
