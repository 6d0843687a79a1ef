/*
 * A window is settled once its frame lies wholly inside the area, and stays settled while its
 * margins stay the same. An unsettled framed window is fitted only from a frame it was not fitted
 * from before, and that frame is then remembered.
 */
#include "Runtime/FrameFitting.h"

#include "Runtime/WindowPlacement.h"

namespace ostrel {

FrameFittingStep nextFrameFitting(const FrameFitting& fitting, const QRect& frame,
                                  const QMargins& margins, const QRect& available) {
    const bool inside = frameWithin(frame, available) == frame;
    const bool settled = inside || (fitting.settled && margins == fitting.margins);
    const bool fit = !settled && !margins.isNull() && frame != fitting.fittedFrom;
    return {{settled, margins, fit ? frame : fitting.fittedFrom}, fit};
}

} // namespace ostrel
