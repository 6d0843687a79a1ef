#pragma once

#include "Backend/WireRecords.h"

#include <string_view>

// Whether a bug waits in review: one rule for the queue start, the queue panel and the queue's
// review operations.
namespace ostrel {

// The status, lower-cased, is "in_review" or "in review".
bool isReviewStatus(std::string_view status);

// The bug's listed summary has a review status or a pull-request URL; else the shown detail
// of that bug (none when the detail shows another bug) says the same.
bool isBugInReview(const BKBugSummaryDTO* listed, const BKBugDetailDTO* shown);

} // namespace ostrel
