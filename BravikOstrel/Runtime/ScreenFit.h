#pragma once

#include "Runtime/FrameExtentsWatch.h"
#include "Runtime/FrameFitting.h"
#include "Runtime/WindowPlacement.h"

#include <QMargins>
#include <QObject>

class QDialog;
class QWidget;

namespace ostrel {

// Keeps a top-level window within the screen that shows it, by `sizesWithin`: it gives the
// window its initial size when made and again when it first shows, on the screen it opens on;
// at each show, move and resize (to another screen, or once the window manager has framed it)
// its content's minimum follows that screen. At each opening, once the window manager has
// framed it, and again as its frame moves or grows, the window is cut and moved so that its
// frame lies inside the screen's free area, by `frameWithin`, when `nextFrameFitting` says so:
// it was sized before it had a frame, and a busy window manager frames it late. The
// content's minimum is set only where the screen cuts it, or to undo such a cut. The window
// owns it.
class ScreenFit final : public QObject {
    Q_OBJECT

public:
    ScreenFit(QWidget& window, QWidget& content, WindowSizes own);

    // Keeps `dialog` within its screen as its own content, at the sizes it has when this is
    // first called for it: as it first shows.
    static void fitDialog(QDialog& dialog);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The sizes on the window's screen now.
    WindowSizes fitted() const;
    // Gives the content the minimum that `sizes` allow.
    void followScreen(const WindowSizes& sizes);
    // Around the window, from the frame the window manager has put it in; none before.
    QMargins frameMargins() const;
    // Cuts and moves the window so that its frame, `margins` around it, lies at `inside`.
    void fitFrame(const QRect& inside, const QMargins& margins);
    // Follows the window's screen and frame as they are once the events at hand are handled.
    void settleLater();
    void settle();

    QWidget& window_;
    QWidget& content_;
    WindowSizes own_;
    bool cut_ = false; // the content's minimum is less than its own
    bool opened_ = false;
    FrameFitting fitting_;
    bool settling_ = false; // a settle is queued
    FrameExtentsWatch extents_;
};

} // namespace ostrel
