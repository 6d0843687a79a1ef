#pragma once

#include "AppShell/SettingsPage.h"

class QLineEdit;

namespace ostrel {

class AppModel;
class SegmentedPicker;

// The Terminal page: which terminal application opens a session outside the application
// ("Open in Terminal"), and the program that stands for it on this desktop (the preferences
// "terminalProgram" and "itermProgram"; empty means the desktop's own terminal).
class TerminalSettingsView final : public SettingsPage {
    Q_OBJECT

public:
    static constexpr const char* defaultProgram = "x-terminal-emulator";

    TerminalSettingsView(AppModel& model, const Theme& theme, QWidget* parent = nullptr);

    SegmentedPicker& picker() const { return *picker_; }
    QLineEdit& programField() const { return *programField_; }

private:
    void showChoice();
    void storeProgram();

    AppModel& model_;
    SegmentedPicker* picker_;
    QLineEdit* programField_;
};

} // namespace ostrel
