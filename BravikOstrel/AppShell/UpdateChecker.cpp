/*
 * Checks a JSON release feed for a newer build. startUpdater and checkForUpdates both go through
 * start, which reads the feed URL and the allowed channels on the calling thread and then runs
 * check as a task. check rejects an empty or refused URL, fetches the feed on the worker pool with
 * an idle limit and a size cap, parses the list and picks the newest offer; every failure along
 * the way becomes an Outcome of kind failed with a message for the user. canCheck is cleared
 * before the task starts and set again just before `checked` is emitted, so a checkForUpdates call
 * in between does nothing.
 */
#include "AppShell/UpdateChecker.h"

#include "Backend/HTTPTransport.h"
#include "Backend/RequestURL.h"
#include "Runtime/Logging.h"

namespace ostrel {
namespace {

// Used in both the "available" and the "up to date" message.
constexpr const char* productName = "Bravik Ostrel";

// A list of releases is a few kilobytes; a feed larger than this is not one.
constexpr std::size_t maxFeedBytes = 4 * 1024 * 1024;

// A failed outcome never carries an offer, only the message that start logs and passes on with
// `checked`.
UpdateChecker::Outcome failure(std::string message) {
    return {UpdateChecker::Outcome::Kind::failed, std::nullopt, std::move(message)};
}

} // namespace

UpdateChecker::UpdateChecker(std::shared_ptr<Preferences> preferences,
                             const UpdaterDelegate& delegate, std::string runningVersion,
                             std::chrono::milliseconds idleLimit, QObject* parent)
    : QObject(parent), preferences_(std::move(preferences)), delegate_(delegate),
      runningVersion_(std::move(runningVersion)), idleLimit_(idleLimit) {}

// With the preference absent or empty there is no launch check at all, so no `checked` signal
// follows.
void UpdateChecker::startUpdater() {
    const auto feed = preferences_->text(PreferenceKey::updateFeedURL);
    if (feed && !feed->empty()) {
        start(false);
    }
}

// Ignored while a check runs; no signal is emitted for the ignored call.
void UpdateChecker::checkForUpdates() {
    if (canCheck_) {
        start(true);
    }
}

void UpdateChecker::start(bool userInitiated) {
    // Cleared first, so the user's command is disabled from the moment the check begins.
    setCanCheck(false);
    // The preferences belong to the GUI thread: both are read here, before the fetch.
    std::string feedURL = preferences_->text(PreferenceKey::updateFeedURL).value_or("");
    // A channel chosen while the fetch runs therefore applies from the next check on.
    std::set<std::string> allowed = delegate_.allowedUpdateChannels();
    task_ = Tasks::start("update check", {this},
                         [this, userInitiated, feedURL = std::move(feedURL),
                          allowed = std::move(allowed)]() -> QCoro::Task<> {
                             Outcome outcome = co_await check(feedURL, allowed);
                             if (outcome.kind == Outcome::Kind::failed) {
                                 Log::app().warn("Update check: {}", outcome.message);
                             }
                             // Re-enabled before the signal, so a slot reacting to `checked` can
                             // call checkForUpdates at once instead of being ignored.
                             setCanCheck(true);
                             emit checked(outcome, userInitiated);
                         });
}

QCoro::Task<UpdateChecker::Outcome> UpdateChecker::check(std::string feedURL,
                                                         std::set<std::string> allowedChannels) {
    // An absent preference reaches here as "" through value_or, so a user check with no feed set
    // ends with this message.
    if (feedURL.empty()) {
        co_return failure("No update feed is set (the preference updateFeedURL).");
    }
    if (!RequestURL::isSecureTarget(feedURL)) {
        co_return failure("The update feed must be an https URL (or http to this computer).");
    }
    HTTPRequest request{"GET", feedURL, {{"Accept", "application/json"}}, std::nullopt};
    // Caps the answer at 4 MiB (4 × 1024 × 1024 bytes), far above a list of a few kilobytes.
    request.maxAnswerBytes = maxFeedBytes;
    HTTPResponse response;
    try {
        // The request and the idle limit are handed to the worker as arguments; any exception the
        // transport throws becomes a failed outcome below.
        response = co_await Tasks::run(
            Worker::pool,
            [](const HTTPRequest& get, std::chrono::milliseconds idle) {
                return sendHTTPRequest(get, HTTPSession{idle, {}});
            },
            request, idleLimit_);
    } catch (const std::exception& error) {
        co_return failure(std::string("Unable to reach the update feed: ") + error.what());
    }
    // Only 200 counts as an answer: a 204 or a 304 is reported as a failure with its status.
    if (response.status != 200) {
        co_return failure("The update feed answered with HTTP status " +
                          std::to_string(response.status) + ".");
    }
    std::vector<UpdateFeed::Release> releases;
    try {
        releases = UpdateFeed::parse(response.body);
    } catch (const UpdateFeed::FeedError& error) {
        co_return failure(error.what());
    }
    // For example, with 1.4.0 running and 1.5.0 offered the message reads "Bravik Ostrel 1.5.0 is
    // available. You have 1.4.0."
    if (auto offer = UpdateFeed::newestOffer(releases, runningVersion_, allowedChannels)) {
        std::string message = std::string(productName) + " " + offer->version +
                              " is available. You have " + runningVersion_ + ".";
        co_return Outcome{Outcome::Kind::available, std::move(offer), std::move(message)};
    }
    // Also reached when the running version cannot be parsed, since newestOffer then returns no
    // offer.
    co_return Outcome{Outcome::Kind::upToDate, std::nullopt,
                      std::string(productName) + " " + runningVersion_ +
                          " is the newest version available."};
}

// Emits canCheckChanged only on a real change, so repeated calls with the same value stay silent.
void UpdateChecker::setCanCheck(bool value) {
    if (canCheck_ != value) {
        canCheck_ = value;
        emit canCheckChanged();
    }
}

} // namespace ostrel
