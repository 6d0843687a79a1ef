/*
 * Stores queue items and their events in SQLite through the Database wrapper, mapping each
 * BugQueueItem field to a snake_case column. Queries are SQL text with ? placeholders, bound with
 * toSQL values in the same order. firstRow and allRows run them and pass each row to decodeItem or
 * decodeEvent. Bug ids are normalized before every bound lookup and insert, so a full and a short
 * id reach the same row. The queue order and the active filter are shared string constants, so
 * listing, next-position and compaction agree on which items count and in what order.
 */
#include "Store/QueueRepository.h"

#include "Backend/BugID.h"
#include "Common/URLText.h"
#include "Store/Database.h"
#include "Store/DatabaseError.h"
#include "Store/StoredValues.h"

namespace ostrel {
namespace {

using namespace StoredValues;

// queue_mode sorts as text, so "auto" items come before "manual" ones; within a mode position
// decides, and added_at breaks a tie between equal positions.
constexpr const char* queueOrder = " ORDER BY queue_mode ASC, queue_position ASC, added_at ASC";

// The four statuses isTerminal treats as terminal, written as their raw texts.
constexpr const char* activeCondition =
    "status NOT IN ('completed', 'failed', 'cancelled', 'awaitingUserInput')";

BugQueueItem decodeItem(const SQLRowReader& row) {
    BugQueueItem item;
    item.id = requiredUuid(row, "id");
    // Normalized on read too, so an item's bugID is always in the form the lookups bind.
    item.bugID = BugID::normalized(requiredText(row, "bug_id"));
    item.appID = requiredUuid(row, "app_id");
    item.appName = requiredText(row, "app_name");
    item.bundleID = requiredText(row, "bundle_id");
    item.title = requiredText(row, "title");
    item.bugURL = requiredText(row, "bug_url");
    // A text that is not an absolute URL is reported as missingColumn("bug_url"), so callers see
    // one error kind for any unusable row.
    if (!URLText::isAbsoluteURL(item.bugURL)) {
        throw DatabaseError::missingColumn("bug_url");
    }
    item.queuePosition = requiredInteger(row, "queue_position");
    // Lenient, unlike status below: a null, "auto" or any unknown text reads as automatic.
    item.queueMode =
        optionalText(row, "queue_mode") == "manual" ? QueueMode::manual : QueueMode::automatic;
    const auto status = parseQueueItemStatus(requiredText(row, "status"));
    if (!status) {
        // Status must parse exactly; an unknown text fails the whole row rather than falling back
        // to queued.
        throw DatabaseError::missingColumn("status");
    }
    item.status = *status;
    // Likewise defaults to fixBug for anything but "address_review".
    item.goalFlow = optionalText(row, "goal_flow") == "address_review"
                        ? QueueItemGoalFlow::addressReview
                        : QueueItemGoalFlow::fixBug;
    item.priority = requiredInteger(row, "priority");
    item.activeSessionID = optionalUuid(row, "active_session_id");
    item.codexSessionID = optionalUuid(row, "codex_session_id");
    item.errorMessage = optionalText(row, "error_message");
    item.createdAt = requiredDate(row, "created_at");
    item.addedAt = requiredDate(row, "added_at");
    item.startedAt = optionalDate(row, "started_at");
    item.completedAt = optionalDate(row, "completed_at");
    item.cancelledAt = optionalDate(row, "cancelled_at");
    return item;
}

QueueEvent decodeEvent(const SQLRowReader& row) {
    QueueEvent event;
    event.id = requiredUuid(row, "id");
    event.queueItemID = requiredUuid(row, "queue_item_id");
    event.sessionID = optionalUuid(row, "session_id");
    event.kind = requiredText(row, "kind");
    event.message = requiredText(row, "message");
    // Kept as the stored text; it is never parsed here.
    event.metadataJSON = optionalText(row, "metadata_json");
    event.createdAt = requiredDate(row, "created_at");
    return event;
}

} // namespace

QueueRepository::QueueRepository(std::shared_ptr<Database> database)
    : database_(std::move(database)) {}

std::optional<BugQueueItem> QueueRepository::item(std::string_view bugID) {
    // nullopt when no row has the normalized id.
    return firstRow(*database_, "SELECT * FROM queue_items WHERE bug_id = ? LIMIT 1",
                    {toSQL(BugID::normalized(bugID))}, decodeItem);
}

std::int64_t QueueRepository::nextPosition(QueueMode queueMode) {
    // Only the mode's active items count, so positions held by finished items are reused. With
    // active positions 0, 1 and 4 the query yields 5; with none, MAX is NULL, COALESCE makes it -1
    // and the result is 0. value_or(0) covers a query that returns no row.
    return firstRow(*database_,
                    std::string("SELECT COALESCE(MAX(queue_position), -1) + 1 AS "
                                "next_position\n  FROM queue_items\n WHERE ") +
                        activeCondition + "\n   AND queue_mode = ?",
                    {toSQL(rawValue(queueMode))},
                    [](const SQLRowReader& row) { return requiredInteger(row, "next_position"); })
        .value_or(0);
}

// The twenty bound values follow the column list one for one, so a new column must be added at the
// same place in both. The bug id is normalized, so a duplicate is caught whichever form the caller
// passed.
bool QueueRepository::insert(const BugQueueItem& item) {
    // The table ignores a second row for a bug without failing; RETURNING tells the two apart.
    const auto stored =
        firstRow(*database_,
                 "INSERT INTO queue_items\n"
                 "  (id, bug_id, app_id, app_name, bundle_id, title, bug_url, queue_position,\n"
                 "   queue_mode, status, goal_flow, priority, active_session_id, codex_session_id, "
                 "error_message, created_at, added_at,\n"
                 "   started_at, completed_at, cancelled_at)\n"
                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
                 "RETURNING id",
                 {toSQL(item.id),
                  toSQL(BugID::normalized(item.bugID)),
                  toSQL(item.appID),
                  toSQL(item.appName),
                  toSQL(item.bundleID),
                  toSQL(item.title),
                  toSQL(item.bugURL),
                  toSQL(item.queuePosition),
                  toSQL(rawValue(item.queueMode)),
                  toSQL(rawValue(item.status)),
                  toSQL(rawValue(item.goalFlow)),
                  toSQL(item.priority),
                  toSQL(item.activeSessionID),
                  toSQL(item.codexSessionID),
                  toSQL(item.errorMessage),
                  toSQL(item.createdAt),
                  toSQL(item.addedAt),
                  toSQL(item.startedAt),
                  toSQL(item.completedAt),
                  toSQL(item.cancelledAt)},
                 [](const SQLRowReader&) { return true; });
    return stored.has_value();
}

void QueueRepository::appendEvent(const Uuid& itemID, const std::string& kind,
                                  const std::string& message, const std::optional<Uuid>& sessionID,
                                  const std::optional<std::string>& metadataJSON,
                                  TimePoint createdAt) {
    // Each event gets a fresh random id; createdAt comes from the caller, and events() orders by
    // it.
    database_->execute("INSERT INTO queue_events\n"
                       "  (id, queue_item_id, session_id, kind, message, metadata_json, "
                       "created_at)\n"
                       "VALUES (?, ?, ?, ?, ?, ?, ?)",
                       {toSQL(Uuid::random()), toSQL(itemID), toSQL(sessionID), toSQL(kind),
                        toSQL(message), toSQL(metadataJSON), toSQL(createdAt)});
}

std::optional<BugQueueItem> QueueRepository::item(const Uuid& id) {
    return firstRow(*database_, "SELECT * FROM queue_items WHERE id = ? LIMIT 1", {toSQL(id)},
                    decodeItem);
}

std::vector<BugQueueItem> QueueRepository::items(bool includeTerminal,
                                                 std::optional<QueueMode> queueMode) {
    // Conditions join with WHERE first and AND after. Both options give " WHERE status NOT IN
    // (...) AND queue_mode = ?"; neither gives no filter and every item. Only the mode adds a
    // binding, matching its single ?.
    std::vector<std::string> conditions;
    SQLBindings bindings;
    if (!includeTerminal) {
        conditions.emplace_back(activeCondition);
    }
    if (queueMode) {
        conditions.emplace_back("queue_mode = ?");
        bindings.push_back(toSQL(rawValue(*queueMode)));
    }
    std::string filter;
    for (const auto& condition : conditions) {
        filter += (filter.empty() ? " WHERE " : " AND ") + condition;
    }
    return allRows(*database_, "SELECT * FROM queue_items" + filter + queueOrder, bindings,
                   decodeItem);
}

std::vector<BugQueueItem> QueueRepository::items(std::span<const QueueItemStatus> statuses) {
    // No statuses means no rows, returned without running a query.
    if (statuses.empty()) {
        return {};
    }
    // One placeholder per status: three statuses give "?, ?, ?", with their raw texts bound in the
    // same order.
    std::string placeholders;
    SQLBindings bindings;
    for (const QueueItemStatus status : statuses) {
        placeholders += placeholders.empty() ? "?" : ", ?";
        bindings.push_back(toSQL(rawValue(status)));
    }
    return allRows(*database_,
                   "SELECT * FROM queue_items WHERE status IN (" + placeholders + ")" + queueOrder,
                   bindings, decodeItem);
}

void QueueRepository::update(const BugQueueItem& item) {
    // id, bug_id, app_id, created_at and added_at are not written; the id is bound last, for the
    // WHERE clause.
    database_->execute(
        "UPDATE queue_items SET\n"
        "  app_name = ?, bundle_id = ?, title = ?, bug_url = ?, queue_position = ?,\n"
        "  queue_mode = ?, status = ?, goal_flow = ?, priority = ?, active_session_id = ?, "
        "codex_session_id = ?, error_message = ?,\n"
        "  started_at = ?, completed_at = ?, cancelled_at = ?\n"
        "WHERE id = ?",
        {toSQL(item.appName), toSQL(item.bundleID), toSQL(item.title), toSQL(item.bugURL),
         toSQL(item.queuePosition), toSQL(rawValue(item.queueMode)), toSQL(rawValue(item.status)),
         toSQL(rawValue(item.goalFlow)), toSQL(item.priority), toSQL(item.activeSessionID),
         toSQL(item.codexSessionID), toSQL(item.errorMessage), toSQL(item.startedAt),
         toSQL(item.completedAt), toSQL(item.cancelledAt), toSQL(item.id)});
}

void QueueRepository::updatePosition(const Uuid& id, std::int64_t queuePosition) {
    database_->execute("UPDATE queue_items SET queue_position = ? WHERE id = ?",
                       {toSQL(queuePosition), toSQL(id)});
}

void QueueRepository::remove(const Uuid& id) {
    database_->execute("DELETE FROM queue_items WHERE id = ?", {toSQL(id)});
}

// Items come from items(false, queueMode), already in queue order. Positions 2, 5, 7 become 0, 1,
// 2 with three writes; 0, 1, 5 need one write, for the last item.
void QueueRepository::compactActiveQueuePositions(QueueMode queueMode) {
    std::int64_t position = 0;
    for (const auto& item : items(false, queueMode)) {
        // Only the position is written, so a status changed since the read stays changed.
        if (item.queuePosition != position) {
            updatePosition(item.id, position);
        }
        ++position;
    }
}

void QueueRepository::compactActiveQueuePositions() {
    // Each mode is renumbered on its own, because positions count per mode, as in
    // nextPosition(QueueMode).
    compactActiveQueuePositions(QueueMode::automatic);
    compactActiveQueuePositions(QueueMode::manual);
}

std::int64_t QueueRepository::nextPosition() {
    // The automatic queue's next position.
    return nextPosition(QueueMode::automatic);
}

void QueueRepository::markWaitingItemsQueued(const std::string& bundleID) {
    // Also clears error_message; rows of another bundle or in any other status are untouched.
    database_->execute("UPDATE queue_items\n"
                       "   SET status = 'queued', error_message = NULL\n"
                       " WHERE bundle_id = ? AND status = 'waitingForMapping'",
                       {toSQL(bundleID)});
}

std::vector<QueueEvent> QueueRepository::events(const Uuid& itemID) {
    return allRows(*database_,
                   "SELECT * FROM queue_events WHERE queue_item_id = ? ORDER BY created_at ASC",
                   {toSQL(itemID)}, decodeEvent);
}

std::vector<Uuid> QueueRepository::codexSessionIDsOfOtherBugs(std::string_view bugID) {
    // Compares against the normalized id and skips rows with no session id; each remaining row
    // gives one id, so one id held by several items appears more than once.
    return presentUuids(*database_,
                        "SELECT codex_session_id FROM queue_items\n"
                        " WHERE bug_id <> ?\n"
                        "   AND codex_session_id IS NOT NULL",
                        {toSQL(BugID::normalized(bugID))}, "codex_session_id");
}

} // namespace ostrel
