#pragma once

#include <QObject>
#include <QPalette>

namespace ostrel {

// Popups and tool tips take the palette of the window they open from. Qt gives a new window
// (a menu, a combo box's or a completer's list, a message box) and the one tool tip label the
// application's palette, which stays the desktop's; inside a window painted with the Theme
// they would come up light. While this object lives, a tool tip takes the palette of the
// window of the widget it explains, and a popup or message box that of the window it opens
// from, when that window has a palette of its own (`Theme::palette()`); from a window that
// follows the desktop they keep the desktop's. GUI thread.
class PopupPalettes : public QObject {
    Q_OBJECT

public:
    explicit PopupPalettes(QObject* parent = nullptr);
    ~PopupPalettes() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The tool tips' palette as the desktop gave it, for the tips of its windows.
    const QPalette desktopToolTips_;
};

} // namespace ostrel
