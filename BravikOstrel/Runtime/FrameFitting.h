#pragma once

#include <QMargins>
#include <QRect>

namespace ostrel {

// What fitting a window to its screen's free area has seen of the window's frame since the
// window last opened: a new opening starts from none.
struct FrameFitting {
    bool settled = false; // its frame has lain inside the area with the margins below
    QMargins margins;     // around the window, from its frame, when last seen; none unframed
    QRect fittedFrom;     // the frame it was last fitted from
};

struct FrameFittingStep {
    FrameFitting fitting;
    bool fit; // to be fitted now, by `frameWithin`
};

// Whether a window whose frame lies at `frame`, `margins` around the window, is fitted now to
// `available`. Only a framed window is fitted, and only where it lies outside the area: until
// it has lain inside since it opened, since the window manager may frame or move it late, and
// again once its frame's margins change. Never while it has lain inside with the margins it
// has, so that the user's own moves and sizes stand; nor twice from one frame, so that a window
// manager that keeps the window where it is is not asked again and again.
FrameFittingStep nextFrameFitting(const FrameFitting& fitting, const QRect& frame,
                                  const QMargins& margins, const QRect& available);

} // namespace ostrel
