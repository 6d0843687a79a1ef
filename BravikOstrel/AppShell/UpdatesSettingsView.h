#pragma once

#include "AppShell/SettingsPage.h"
#include "AppShell/UpdateChannel.h"
#include "Runtime/Preferences.h"

#include <memory>

class QLabel;

namespace ostrel {

class SegmentedPicker;
class SymbolLabel;

// The Updates page: the channel picker over the preference "UpdateChannel" (its only
// writer), the chosen channel's description, and a warning when the choice is below the
// running build's channel.
class UpdatesSettingsView final : public SettingsPage {
    Q_OBJECT

public:
    UpdatesSettingsView(std::shared_ptr<Preferences> preferences, UpdateChannel running,
                        const Theme& theme, QWidget* parent = nullptr);

    SegmentedPicker& picker() const { return *picker_; }
    QLabel& descriptionLabel() const { return *description_; }
    SymbolLabel& warningLabel() const { return *warning_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Shows the stored value; read anew each time.
    void showStored();

    std::shared_ptr<Preferences> preferences_;
    const UpdateChannel running_;
    SegmentedPicker* picker_;
    QLabel* description_;
    SymbolLabel* warning_;
};

} // namespace ostrel
