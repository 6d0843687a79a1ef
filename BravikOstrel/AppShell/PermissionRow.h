#pragma once

#include "AppShell/OstrelSetupStatus.h"
#include "AppShell/ShellWidgets.h"
#include "MainWindow/Theme.h"
#include "TerminalTabs/UnderlinedPanel.h"

#include <QWidget>

class QAbstractButton;

namespace ostrel {

// A small capsule: a title and a symbol in one colour, on a faint fill of the colour.
class PermissionStateBadge final : public QWidget {
    Q_OBJECT

public:
    PermissionStateBadge(const QString& title, std::string_view symbolName, QColor colour,
                         const Theme& theme, QWidget* parent = nullptr);

    QString title() const;
    QColor colour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SymbolLabel* label_;
    QColor colour_;
};

// One checklist item: its symbol, title and detail, and its state: "Done", "Check Later",
// a request or setup button, or "Missing"; with a settings button when the item names a
// settings pane. The buttons only tell the view, which acts.
class PermissionRow final : public UnderlinedPanel {
    Q_OBJECT

public:
    PermissionRow(const OstrelSetupItem& item, const Theme& theme, QWidget* parent = nullptr);

    const OstrelSetupItem& item() const { return item_; }
    // The state control: a badge, or the request or setup button.
    QWidget& stateControl() const { return *stateControl_; }
    // The settings button, when the item has a settings pane.
    QAbstractButton* settingsButton() const { return settingsButton_; }

signals:
    void requested(ostrel::OstrelPermissionKind kind);
    void setupRequested(ostrel::OstrelSetupAction action);
    void settingsOpened(ostrel::OstrelPermissionKind kind);

private:
    QWidget* makeStateControl(const Theme& theme);

    OstrelSetupItem item_;
    QWidget* stateControl_ = nullptr;
    QAbstractButton* settingsButton_ = nullptr;
};

} // namespace ostrel
