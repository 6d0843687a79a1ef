/*
 * Decides review state from a bug's status text or its pull-request URL, checking the listed
 * summary first and the shown detail only when the summary says no.
 */
#include "AppModel/ReviewState.h"

#include "Common/Unicode.h"

namespace ostrel {

bool isReviewStatus(std::string_view status) {
    const std::string lowered = unicode::lowercased(status);
    return lowered == "in_review" || lowered == "in review";
}

bool isBugInReview(const BKBugSummaryDTO* listed, const BKBugDetailDTO* shown) {
    if (listed && (isReviewStatus(listed->status) || listed->prURL)) {
        return true;
    }
    return shown && (isReviewStatus(shown->status) || shown->prURL.has_value());
}

} // namespace ostrel
