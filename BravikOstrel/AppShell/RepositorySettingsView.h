#pragma once

#include "MainWindow/Theme.h"

#include <QWidget>
#include <vector>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace ostrel {

class AppModel;
class RepositoryMappingRow;

// The "Repo Paths" page: the shared worktree root, and one row per reporting app of the
// backend with its repository and base branch. Rows start from the stored mappings each
// time the page comes on screen.
class RepositorySettingsView final : public QWidget {
    Q_OBJECT

public:
    RepositorySettingsView(AppModel& model, const Theme& theme, QWidget* parent = nullptr);

    QLineEdit& worktreeField() const { return *worktreeField_; }
    QPushButton& chooseWorktreeButton() const { return *chooseWorktree_; }
    // In the order of the model's apps.
    std::vector<RepositoryMappingRow*> rows() const { return rows_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void chooseWorktreeRoot();
    void applyWorktreeRoot();
    // One row per app, in the model's order; rows of apps still listed keep what they show
    // unless `fresh`.
    void layOutRows(bool fresh);

    AppModel& model_;
    const Theme& theme_;
    QLineEdit* worktreeField_;
    QPushButton* chooseWorktree_;
    QPushButton* applyToAll_;
    QVBoxLayout* rowsLayout_;
    std::vector<RepositoryMappingRow*> rows_;
};

} // namespace ostrel
