#pragma once

#include "AppShell/OstrelSettingsView.h"

#include <QWidget>

namespace ostrel {

// The one settings window: "Settings", 920 by 560 at first, or what a smaller screen holds.
// Escape closes it, as it closes a dialog, unless the focused control uses the key itself.
class SettingsWindow final : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize defaultSize{920, 560};

    SettingsWindow(AppModel& model, PermissionsView::Setup permissions, UpdateChannel running,
                   const Theme& theme);

    OstrelSettingsView& settingsView() const { return *view_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    OstrelSettingsView* view_;
};

} // namespace ostrel
