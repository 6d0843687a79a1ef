#pragma once

#include "MainWindow/Theme.h"
#include "TerminalTabs/TerminalSessionModel.h"
#include "TerminalTabs/TerminalTab.h"
#include "TerminalTabs/UnderlinedPanel.h"

#include <QAbstractButton>
#include <memory>

class QToolButton;

namespace ostrel {

class ElidedLabel;

// One cell of the tab strip: the tab's symbol, title and kind on a button that focuses the tab
// and selects its bug, and a button that closes it.
class TerminalTabCell final : public UnderlinedPanel {
    Q_OBJECT

public:
    TerminalTabCell(TerminalSessionModel& model, std::shared_ptr<TerminalTab> tab, bool isFocused,
                    const Theme& theme, QWidget* parent = nullptr);

    // The tab's bug title, or its short bug id when the title is empty.
    static QString title(const TerminalTab& tab);
    // The height of every cell, so that the strip keeps it also when empty.
    static int preferredHeight(const Theme& theme);

    const std::shared_ptr<TerminalTab>& tab() const { return tab_; }
    bool isFocused() const { return isFocused_; }
    void setFocused(bool focused);
    QAbstractButton& mainButton() { return *mainButton_; }
    QToolButton& closeButton() { return *closeButton_; }

private:
    TerminalSessionModel& model_;
    std::shared_ptr<TerminalTab> tab_;
    Theme theme_;
    bool isFocused_ = false;
    QAbstractButton* mainButton_;
    QToolButton* closeButton_;
};

} // namespace ostrel
