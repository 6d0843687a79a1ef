#pragma once

#include "Backend/WireRecords.h"
#include "MainWindow/Theme.h"
#include "Store/QueueRecords.h"
#include "TerminalTabs/ElidedText.h"

#include <QWidget>
#include <optional>

class QLineEdit;
class QPushButton;

namespace ostrel {

class AppModel;
class Surface;
class SymbolLabel;

// One reporting app in the repository settings: its repository path and base branch as
// edited here, and the status of the last validation. The edits belong to the row and live
// while it is shown; the stored mapping only decides the status symbol.
class RepositoryMappingRow final : public QWidget {
    Q_OBJECT

public:
    // The columns' widths; the header row uses them too.
    static constexpr int nameWidth = 160;
    static constexpr int bundleWidth = 190;
    static constexpr int pathWidth = 285;
    static constexpr int baseWidth = 70;
    static constexpr int statusWidth = 120;
    static constexpr int spacing = 12;

    RepositoryMappingRow(AppModel& model, BKAppDTO app, const Theme& theme,
                         QWidget* parent = nullptr);

    const BKAppDTO& app() const { return app_; }
    // The app's name or bundle id changed on the backend.
    void setApp(BKAppDTO app);

    QLineEdit& pathField() const { return *pathField_; }
    QLineEdit& baseField() const { return *baseField_; }
    SymbolLabel& status() const { return *status_; }
    QPushButton& validateButton() const { return *validate_; }
    QPushButton& clearButton() const { return *clear_; }
    QPushButton& chooseButton() const { return *choose_; }
    Surface& pathBox() const { return *pathBox_; }
    Surface& baseBox() const { return *baseBox_; }
    ElidedLabel& nameLabel() const { return *name_; }
    ElidedLabel& bundleLabel() const { return *bundle_; }

signals:
    // A validation or a clear has ended and the row shows its outcome.
    void settled();

private:
    void validate();
    void clear();
    void choose();
    void setStatusText(const QString& text);
    // The symbol from the stored mapping, the outline from the model's focus.
    void followModel();
    void updateValidateButton();

    AppModel& model_;
    BKAppDTO app_;
    const Theme& theme_;
    bool isValidating_ = false;
    ElidedLabel* name_;
    ElidedLabel* bundle_;
    QLineEdit* pathField_;
    QPushButton* choose_;
    Surface* pathBox_;
    QLineEdit* baseField_;
    Surface* baseBox_;
    SymbolLabel* status_;
    QPushButton* validate_;
    QPushButton* clear_;
};

} // namespace ostrel
