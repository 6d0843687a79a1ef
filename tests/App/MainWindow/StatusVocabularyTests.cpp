/*
 * Tests the status vocabulary: how server status strings map to badge colours, ids and readable
 * text, which badge each local queue status gets, and how the standard Theme derives its fonts
 * from the application font.
 */
#include "App/Support/AppTest.h"
#include "MainWindow/StatusVocabulary.h"

#include <QApplication>
#include <QFontInfo>

using namespace ostrel;

namespace {

const Theme& theme() {
    return Theme::standard();
}

} // namespace

// Each case names the expected colour as a pointer to a Theme member. Only the whole lower-cased
// text is matched: a leading space, a suffix, a hyphen, an empty string or control text fall back
// to attachmentTint. "IN REVIEW" with a space matches like in_review.
TEST(StatusVocabulary, ServerStatusesTakeTheirColourByTheWholeLowerCasedText) {
    const struct {
        const char* status;
        QColor Theme::*token;
    } cases[] = {
        {"open", &Theme::accent},
        {"OPEN", &Theme::accent},
        {"Open", &Theme::accent},
        {" open", &Theme::attachmentTint},
        {"opened", &Theme::attachmentTint},
        {"investigate", &Theme::attachmentTint},
        {"in_review", &Theme::link},
        {"In_Review", &Theme::link},
        {"IN REVIEW", &Theme::link},
        {"in-review", &Theme::attachmentTint},
        {"closed", &Theme::link},
        {"resolved", &Theme::link},
        {"completed", &Theme::link},
        {"Implemented", &Theme::link},
        {"FAILED", &Theme::systemRed},
        {"cancelled", &Theme::textSecondary},
        {"Canceled", &Theme::textSecondary},
        {"wontfix", &Theme::textSecondary},
        {"", &Theme::attachmentTint},
        {"\x01<b>odd</b>", &Theme::attachmentTint},
    };
    for (const auto& each : cases) {
        // `theme().*each.token` reads the colour the case's member pointer names.
        EXPECT_EQ(serverStatusColor(each.status, theme()), theme().*each.token)
            << '"' << each.status << '"';
    }
}

// Underscores become spaces, a lower-case letter or digit followed by a capital starts a new word,
// and all is lower-cased. "codex2Ready" gives "codex2 ready"; a run of leading capitals like
// "ABCdef" is not split; "a__b" keeps both spaces.
TEST(StatusVocabulary, HumanizedStatusesSplitWordsAndLowerCase) {
    const std::pair<const char*, const char*> cases[] = {
        {"in_review", "in review"},
        {"waitingForMapping", "waiting for mapping"},
        {"awaitingUserInput", "awaiting user input"},
        {"codex2Ready", "codex2 ready"},
        {"ABCdef", "abcdef"},
        {"wontfix", "wontfix"},
        {"In_Review", "in review"},
        {"a__b", "a  b"},
        {"", ""},
    };
    for (const auto& [status, humanized] : cases) {
        EXPECT_EQ(humanizedStatus(status), humanized) << status;
    }
}

// The id is "server:" plus the lower-cased raw status, and the text is humanized. An empty status
// still gets a badge, with id "server:" and the fallback colour.
TEST(StatusVocabulary, AServerBadgeIsNamedByTheLowerCasedStatusAndReadsHumanized) {
    EXPECT_EQ(serverStatusBadge("In_Review", theme()),
              (StatusBadgeData{"server:in_review", "in review", theme().link}));
    EXPECT_EQ(serverStatusBadge("", theme()),
              (StatusBadgeData{"server:", "", theme().attachmentTint}));
}

// Queued, codexCompleted and completed get no badge. Every other status gets a badge with id
// "local:" plus its raw name and humanized text.
TEST(StatusVocabulary, LocalBadgesFollowTheQueueStatus) {
    const struct {
        QueueItemStatus status;
        std::optional<StatusBadgeData> badge;
    } cases[] = {
        {QueueItemStatus::queued, std::nullopt},
        {QueueItemStatus::waitingForMapping,
         StatusBadgeData{"local:waitingForMapping", "waiting for mapping", theme().systemOrange}},
        {QueueItemStatus::waitingForCapacity,
         StatusBadgeData{"local:waitingForCapacity", "waiting for capacity", theme().link}},
        {QueueItemStatus::startingCodex,
         StatusBadgeData{"local:startingCodex", "starting codex", theme().link}},
        {QueueItemStatus::running, StatusBadgeData{"local:running", "running", theme().link}},
        {QueueItemStatus::awaitingUserInput,
         StatusBadgeData{"local:awaitingUserInput", "awaiting user input", theme().attachmentTint}},
        {QueueItemStatus::codexCompleted, std::nullopt},
        {QueueItemStatus::completed, std::nullopt},
        {QueueItemStatus::failed, StatusBadgeData{"local:failed", "failed", theme().systemRed}},
        {QueueItemStatus::cancelled,
         StatusBadgeData{"local:cancelled", "cancelled", theme().textSecondary}},
    };
    for (const auto& each : cases) {
        // The raw name is streamed so a failure names its status.
        EXPECT_EQ(localStatusBadge(each.status, theme()), each.badge) << rawValue(each.status);
    }
}

// monoBody matches the application font's point size, and caption < callout < body < largeTitle.
// The weights are fixed, and callout must resolve to a fixed-pitch font.
TEST(Theme, TextStylesScaleFromTheApplicationFont) {
    const Theme& tokens = Theme::standard();
    EXPECT_DOUBLE_EQ(tokens.monoBody.pointSizeF(), QApplication::font().pointSizeF());
    EXPECT_LT(tokens.monoCaption.pointSizeF(), tokens.monoCallout.pointSizeF());
    EXPECT_LT(tokens.monoCallout.pointSizeF(), tokens.monoBody.pointSizeF());
    EXPECT_GT(tokens.font(TextStyle::largeTitle).pointSizeF(), tokens.monoBody.pointSizeF());
    EXPECT_EQ(tokens.monoCaption.weight(), QFont::Medium);
    EXPECT_EQ(tokens.font(TextStyle::headline).weight(), QFont::Bold);
    EXPECT_TRUE(QFontInfo(tokens.monoCallout).fixedPitch());
}
