// The work queue's store against the same SQL statements issued raw through the sqlite3 C
// API in the same process, on a queue of N items (default 10,000):
//   enqueue     every bug enqueued into the auto queue, one after the other;
//   reorder     the last item moved before the first (every position is rewritten);
//   compaction  the positions of both queues made dense again after they were spread out;
//   list        every item read back in queue order.
// The raw side prepares its statements on every call too, as the store caches nothing, and
// reads every column into a plain record. Each round builds both stores afresh and runs the
// two sides one after the other (alternating which goes first); the figures are medians over
// the rounds. The last line is "ratio_vs_raw_sql: X", the largest of the four ratios of the
// store's time to the raw time.
//
// Full run (a release build):
//   cmake --build build/release --target store_queue
//   build/release/bench/store_queue/store_queue 10000 7
// The arguments are the number of items and of rounds.

#include "Backend/BugID.h"
#include "Backend/WireRecords.h"
#include "Common/DateTime.h"
#include "Store/Database.h"
#include "Store/Migrations.h"
#include "Store/QueueManager.h"
#include "Support/Measure.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sqlite3.h>
#include <string>
#include <vector>

using namespace ostrel;
using namespace ostrel::bench;

namespace {

// Both sides build bug URLs from this base, so the store's and the raw side's bug_url values come
// out the same.
constexpr const char* baseURL = "https://bugs.example.test";
constexpr const char* bundleID = "com.example.notes";
// Item statuses that take an item out of its queue. The raw side uses this condition both to read
// an active queue and to find the next free position.
constexpr const char* activeCondition =
    "status NOT IN ('completed', 'failed', 'cancelled', 'awaitingUserInput')";

// Bugs as the backend lists them: distinct short ids, a fifth of the titles not ASCII.
std::vector<BKBugSummaryDTO> makeBugs(std::size_t count) {
    // The first id group is index * 7919 + 0x1000 in hex and the last group is the index, so every
    // id is distinct. For index 3 that gives 00006ccd-4b1c-4e5f-9a0b-000000000003. Every fifth
    // title, index 0 included, carries non-ASCII characters, and creation times are spread over
    // the last 500 hours.
    std::vector<BKBugSummaryDTO> bugs;
    const Uuid appID = Uuid::random();
    for (std::size_t index = 0; index < count; ++index) {
        BKBugSummaryDTO bug;
        char id[64];
        std::snprintf(id, sizeof id, "%08zx-4b1c-4e5f-9a0b-%012zx", index * 7919 + 0x1000, index);
        bug.id = id;
        bug.title =
            index % 5 == 0
                ? "Gespeicherte Notiz verschwindet nach dem Öffnen — Nr. " + std::to_string(index)
                : "Saved note disappears after reopening, case " + std::to_string(index);
        bug.status = "open";
        bug.createdAt = std::chrono::system_clock::now() - std::chrono::hours(index % 500);
        bug.occurredAt = bug.createdAt;
        bug.updatedAt = bug.createdAt;
        bug.appID = appID;
        bug.bundleID = bundleID;
        bug.appName = "Notes";
        bugs.push_back(std::move(bug));
    }
    return bugs;
}

// A connection of its own over a migrated store, used only through the C API.
class RawStore {
public:
    explicit RawStore(const std::string& path) {
        Migrations::openStore(path);
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
            std::fprintf(stderr, "cannot open %s\n", path.c_str());
            std::exit(1);
        }
        for (const char* setting : {"PRAGMA foreign_keys = ON", "PRAGMA journal_mode = WAL",
                                    "PRAGMA synchronous = NORMAL"}) {
            sqlite3_exec(db_, setting, nullptr, nullptr, nullptr);
        }
    }
    // Copying is deleted so that exactly one object closes the connection.
    ~RawStore() { sqlite3_close(db_); }
    RawStore(const RawStore&) = delete;
    RawStore& operator=(const RawStore&) = delete;

    // One statement, prepared for this call and finalized at its end.
    class Statement {
    public:
        // A failed prepare ends the process. bound_ starts at 0, and each bind pre-increments it,
        // so the first bind fills parameter 1, as SQLite counts. Binds must therefore follow the
        // order of the placeholders.
        Statement(sqlite3* db, const std::string& sql) {
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK) {
                std::fprintf(stderr, "prepare: %s\n", sqlite3_errmsg(db));
                std::exit(1);
            }
        }
        ~Statement() { sqlite3_finalize(statement_); }
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;

        Statement& text(const std::string& value) {
            // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary such as a freshly
            // formatted time may be destroyed right after the call.
            sqlite3_bind_text(statement_, ++bound_, value.c_str(), -1, SQLITE_TRANSIENT);
            return *this;
        }
        Statement& integer(std::int64_t value) {
            sqlite3_bind_int64(statement_, ++bound_, value);
            return *this;
        }
        Statement& null() {
            sqlite3_bind_null(statement_, ++bound_);
            return *this;
        }
        // Returns true while a row is ready and false once done; any other result ends the
        // process.
        bool step() {
            const int result = sqlite3_step(statement_);
            if (result != SQLITE_ROW && result != SQLITE_DONE) {
                std::fprintf(stderr, "step: %s\n", sqlite3_errstr(result));
                std::exit(1);
            }
            return result == SQLITE_ROW;
        }
        // A NULL column yields an empty string.
        std::string textAt(int column) const {
            const auto* bytes = sqlite3_column_text(statement_, column);
            return bytes ? reinterpret_cast<const char*>(bytes) : "";
        }
        std::int64_t integerAt(int column) const {
            return sqlite3_column_int64(statement_, column);
        }
        sqlite3_stmt* handle() const { return statement_; }

    private:
        sqlite3_stmt* statement_ = nullptr;
        int bound_ = 0;
    };

    // Statement is neither copyable nor movable; returning it by value still works because C++17
    // guarantees the returned prvalue is not copied.
    Statement prepare(const std::string& sql) const { return Statement(db_, sql); }

private:
    sqlite3* db_ = nullptr;
};

// Every column of a queue item as the C API hands it out.
struct RawItem {
    // Each column lands in texts or integers by its SQLite type, and the other slot keeps its
    // empty or zero value. NULLs and other types are skipped, as are any columns past the
    // twentieth.
    std::array<std::string, 20> texts;
    std::array<std::int64_t, 20> integers{};
};

std::vector<RawItem> readItems(RawStore::Statement& statement) {
    std::vector<RawItem> items;
    // The column count is read once; every row is then copied into a RawItem.
    const int columns = sqlite3_column_count(statement.handle());
    while (statement.step()) {
        RawItem item;
        for (int column = 0; column < columns && column < 20; ++column) {
            switch (sqlite3_column_type(statement.handle(), column)) {
            case SQLITE_TEXT:
                item.texts[column] = statement.textAt(column);
                break;
            case SQLITE_INTEGER:
                item.integers[column] = statement.integerAt(column);
                break;
            default:
                break;
            }
        }
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<RawItem> rawActiveItems(const RawStore& store, const char* mode) {
    // The query filters on one mode, so ordering by queue_mode changes nothing and the rows come
    // out by position, then by added time.
    auto statement =
        store.prepare(std::string("SELECT * FROM queue_items WHERE ") + activeCondition +
                      " AND queue_mode = ? ORDER BY queue_mode ASC, "
                      "queue_position ASC, added_at ASC");
    statement.text(mode);
    return readItems(statement);
}

int columnIndex(const RawStore& store, const char* name) {
    // LIMIT 0 reads no rows but still exposes the column names. The position of a column in SELECT
    // * follows the schema, which is why RawItem slots are looked up by name here. A missing
    // column ends the process.
    auto statement = store.prepare("SELECT * FROM queue_items LIMIT 0");
    for (int column = 0; column < sqlite3_column_count(statement.handle()); ++column) {
        if (std::string(sqlite3_column_name(statement.handle(), column)) == name) {
            return column;
        }
    }
    std::fprintf(stderr, "no column %s\n", name);
    std::exit(1);
}

void rawUpdatePosition(const RawStore& store, const std::string& id, std::int64_t position) {
    // Prepared anew for every changed item, so each rewritten position costs one prepare and one
    // step.
    auto statement = store.prepare("UPDATE queue_items SET queue_position = ? WHERE id = ?");
    statement.integer(position).text(id);
    statement.step();
}

void rawAppendEvent(const RawStore& store, const std::string& itemID, const char* kind,
                    const std::string& message) {
    // The seven placeholders are bound in order, with session_id and metadata_json left NULL.
    auto statement =
        store.prepare("INSERT INTO queue_events\n  (id, queue_item_id, session_id, kind, message, "
                      "metadata_json, created_at)\nVALUES (?, ?, ?, ?, ?, ?, ?)");
    statement.text(Uuid::random().toString())
        .text(itemID)
        .null()
        .text(kind)
        .text(message)
        .null()
        .text(iso8601::formatMilliseconds(std::chrono::system_clock::now()));
    statement.step();
}

// What the raw side binds for each bug, made before the clock runs.
struct RawBug {
    std::string shortID;
    std::string appID;
    std::string title;
    std::string url;
    std::string createdAt;
};

void rawEnqueue(const RawStore& store, const RawBug& bug) {
    {
        auto existing = store.prepare("SELECT * FROM queue_items WHERE bug_id = ? LIMIT 1");
        existing.text(bug.shortID);
        readItems(existing);
    }
    {
        auto mapping = store.prepare("SELECT * FROM app_mappings WHERE bundle_id = ? LIMIT 1");
        mapping.text(bundleID);
        while (mapping.step()) {
            for (int column = 0; column < sqlite3_column_count(mapping.handle()); ++column) {
                [[maybe_unused]] const std::string value = mapping.textAt(column);
            }
        }
    }
    std::int64_t position = 0;
    {
        // COALESCE turns the MAX of an empty active queue into -1, so the first item gets 0. With
        // active positions 0 to 4 the next is 5.
        auto next = store.prepare(
            std::string("SELECT COALESCE(MAX(queue_position), -1) + 1 AS next_position\n  FROM "
                        "queue_items\n WHERE ") +
            activeCondition + "\n   AND queue_mode = ?");
        next.text("auto");
        if (next.step()) {
            position = next.integerAt(0);
        }
    }
    const std::string id = Uuid::random().toString();
    {
        auto insert = store.prepare(
            "INSERT INTO queue_items\n  (id, bug_id, app_id, app_name, bundle_id, title, bug_url, "
            "queue_position,\n   queue_mode, status, goal_flow, priority, active_session_id, "
            "codex_session_id, error_message, created_at, added_at,\n   started_at, "
            "completed_at, cancelled_at)\nVALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
            "?, ?, ?, ?, ?)\nRETURNING id");
        // Twenty binds in the column order of the INSERT: priority 0; active_session_id,
        // codex_session_id and error_message NULL; added_at the current time; the three end times
        // NULL.
        insert.text(id)
            .text(bug.shortID)
            .text(bug.appID)
            .text("Notes")
            .text(bundleID)
            .text(bug.title)
            .text(bug.url)
            .integer(position)
            .text("auto")
            .text("queued")
            .text("fix_bug")
            .integer(0)
            .null()
            .null()
            .null()
            .text(bug.createdAt)
            .text(iso8601::formatMilliseconds(std::chrono::system_clock::now()))
            .null()
            .null()
            .null();
        // RETURNING makes the insert yield one row holding the id. Stepping until SQLITE_DONE
        // reads that row and lets the statement finish.
        while (insert.step()) {
            [[maybe_unused]] const std::string stored = insert.textAt(0);
        }
    }
    rawAppendEvent(store, id, "enqueued", "Added to queue.");
}

void rawReorder(const RawStore& store, const std::string& movedID, const std::string& beforeID,
                int idColumn, int positionColumn) {
    {
        // Both ids must be in the active auto queue. The moved item is taken out and put back just
        // before the target, and every item whose position differs from its new index is
        // rewritten. Moving E before A in A0 B1 C2 D3 E4 gives E A B C D, which changes all five
        // positions.
        auto item = store.prepare("SELECT * FROM queue_items WHERE id = ? LIMIT 1");
        item.text(movedID);
        readItems(item);
    }
    auto queue = rawActiveItems(store, "auto");
    const auto byID = [idColumn](const std::string& id) {
        return [idColumn, &id](const RawItem& item) {
            return item.texts[idColumn] == id;
        };
    };
    const auto moved = std::find_if(queue.begin(), queue.end(), byID(movedID));
    const RawItem item = *moved;
    queue.erase(moved);
    const auto target = std::find_if(queue.begin(), queue.end(), byID(beforeID));
    // The target's index is taken after the moved item is removed, so moving the last item before
    // the first reports position 0.
    const auto index = target - queue.begin();
    queue.insert(queue.begin() + index, item);
    for (std::size_t position = 0; position < queue.size(); ++position) {
        if (queue[position].integers[positionColumn] != static_cast<std::int64_t>(position)) {
            rawUpdatePosition(store, queue[position].texts[idColumn],
                              static_cast<std::int64_t>(position));
        }
    }
    rawAppendEvent(store, movedID, "reordered",
                   "Moved queue item to position " + std::to_string(index) + ".");
}

void rawCompact(const RawStore& store, int idColumn, int positionColumn) {
    // Each mode's active items are renumbered 0, 1, 2 in queue order. After spreading, 0 2 4
    // becomes 0 1 2: the first item is already in place and skipped, and each of the others is
    // updated.
    for (const char* mode : {"auto", "manual"}) {
        std::int64_t position = 0;
        for (const auto& item : rawActiveItems(store, mode)) {
            if (item.integers[positionColumn] != position) {
                rawUpdatePosition(store, item.texts[idColumn], position);
            }
            ++position;
        }
    }
}

std::vector<RawItem> rawList(const RawStore& store) {
    // Reads every row, ended items included, ordered by mode, then position, then added time.
    auto statement = store.prepare(
        "SELECT * FROM queue_items ORDER BY queue_mode ASC, queue_position ASC, added_at ASC");
    return readItems(statement);
}

// Positions 0, 2, 4, ...: a queue from which every other item has gone.
void spreadPositions(const std::string& path) {
    // Runs through the store's Database class on both files, outside any timing. Positions 0 1 2
    // become 0 2 4.
    Database(path).execute("UPDATE queue_items SET queue_position = queue_position * 2");
}

struct Figures {
    std::vector<double> store;
    std::vector<double> raw;
};

struct Round {
    // Holds the store's time first and the raw time second for each operation name.
    std::map<std::string, std::pair<double, double>> seconds; // operation: store, raw
};

Round runRound(const std::vector<BKBugSummaryDTO>& bugs, const std::vector<RawBug>& rawBugs,
               bool storeFirst) {
    // Each round works in a new scratch folder, so both stores start empty.
    ScratchFolder folder;
    const std::string storePath = folder / "store.sqlite";
    const std::string rawPath = folder / "raw.sqlite";

    const auto database = Migrations::openStore(storePath);
    AppMapping mapping;
    mapping.bundleID = bundleID;
    mapping.appName = "Notes";
    mapping.repoPath = "/tmp/notes";
    mapping.baseBranch = "main";
    mapping.codexProfile = "default";
    MappingRepository(database).upsert(mapping);
    QueueRepository repository(database);
    QueueManager manager(repository, MappingRepository(database), baseURL);

    RawStore raw(rawPath);
    // The raw file gets the same mapping row through the store's repository on a second
    // connection, before any timing, so rawEnqueue's mapping read finds a row.
    MappingRepository(std::make_shared<Database>(rawPath)).upsert(mapping);
    // Column positions are resolved once here so that no lookup falls inside a timed run.
    const int idColumn = columnIndex(raw, "id");
    const int positionColumn = columnIndex(raw, "queue_position");

    Round round;
    // storeFirst decides which side runs first; a is always the store's time and b the raw time.
    const auto both = [&](const std::string& name, const std::function<void()>& ours,
                          const std::function<void()>& theirs) {
        double a = 0;
        double b = 0;
        if (storeFirst) {
            a = secondsOf(ours);
            b = secondsOf(theirs);
        } else {
            b = secondsOf(theirs);
            a = secondsOf(ours);
        }
        round.seconds[name] = {a, b};
    };

    // Keeps the store's ids in enqueue order, so the reorder moves the last enqueued item before
    // the first.
    std::vector<Uuid> ids;
    both(
        "enqueue",
        [&] {
            for (const auto& bug : bugs) {
                ids.push_back(manager.enqueue(bug, QueueMode::automatic).id);
            }
        },
        [&] {
            for (const auto& bug : rawBugs) {
                rawEnqueue(raw, bug);
            }
        });

    // Read outside timing. Every raw item is in the auto queue at positions 0 to N-1 in enqueue
    // order, so the front and back are the first and last enqueued.
    const auto rawQueue = rawList(raw);
    both(
        "reorder", [&] { manager.reorder(ids.back(), ids.front()); },
        [&] {
            rawReorder(raw, rawQueue.back().texts[idColumn], rawQueue.front().texts[idColumn],
                       idColumn, positionColumn);
        });

    // Spreading comes after the reorder and outside timing, so compaction always starts from even
    // positions.
    spreadPositions(storePath);
    spreadPositions(rawPath);
    both(
        "compaction", [&] { repository.compactActiveQueuePositions(); },
        [&] { rawCompact(raw, idColumn, positionColumn); });

    // Each side should list all N items, so the total must be 2N; any other count ends the
    // process.
    std::size_t listed = 0;
    both(
        "list", [&] { listed += repository.items(true).size(); },
        [&] { listed += rawList(raw).size(); });
    if (listed != 2 * bugs.size()) {
        std::fprintf(stderr, "listed %zu items, expected %zu\n", listed, 2 * bugs.size());
        std::exit(1);
    }
    return round;
}

} // namespace

// At least two items are required so that the reorder's moved item and target differ.
int main(int argc, char** argv) {
    chooseAllocator();
    const long long count = argc > 1 ? std::atoll(argv[1]) : 10000;
    const long long rounds = argc > 2 ? std::atoll(argv[2]) : 7;
    if (count < 2 || rounds < 1) {
        std::fprintf(stderr, "usage: %s [items >= 2] [rounds >= 1]\n", argv[0]);
        return 2;
    }
    const auto bugs = makeBugs(static_cast<std::size_t>(count));
    std::vector<RawBug> rawBugs;
    for (const auto& bug : bugs) {
        // The short id is what the raw side stores as bug_id. It is computed before the rounds so
        // it stays out of the timing.
        const std::string shortID = BugID::normalized(bug.id);
        rawBugs.push_back({shortID, bug.appID.toString(), bug.title,
                           std::string(baseURL) + "/v1/bugs/view/" + shortID,
                           iso8601::formatMilliseconds(bug.createdAt)});
    }

    std::map<std::string, Figures> figures;
    for (long long round = 0; round < rounds; ++round) {
        // Even rounds run the store first and odd rounds the raw side, so over several rounds
        // neither side always goes first.
        for (const auto& [name, seconds] : runRound(bugs, rawBugs, round % 2 == 0).seconds) {
            figures[name].store.push_back(seconds.first);
            figures[name].raw.push_back(seconds.second);
        }
    }

    std::printf("items: %lld, rounds: %lld (medians)\n", count, rounds);
    double worst = 0;
    for (const char* name : {"enqueue", "reorder", "compaction", "list"}) {
        const auto& figure = figures[name];
        std::vector<double> ratios;
        // Ratios are taken within each round and then their median is used, rather than the ratio
        // of the two medians. Per-round ratios of 1.1, 1.3 and 0.9 give 1.1.
        for (std::size_t index = 0; index < figure.store.size(); ++index) {
            ratios.push_back(figure.store[index] / figure.raw[index]);
        }
        const double ratio = median(ratios);
        worst = std::max(worst, ratio);
        std::printf("%-10s store %8.2f ms  raw %8.2f ms  ratio %.3f\n", name,
                    median(figure.store) * 1e3, median(figure.raw) * 1e3, ratio);
    }
    // The largest of the four median ratios is printed last.
    std::printf("ratio_vs_raw_sql: %.3f\n", worst);
    return 0;
}
