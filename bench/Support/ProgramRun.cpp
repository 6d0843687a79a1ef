/*
 * Prepares everything the program needs, then runs its entry point inside the benchmark's process.
 * The constructor seeds the test backend with bugs, builds a git origin and a clone, writes the
 * app mapping and the queued items into the program's store, saves the token in the keyring,
 * writes the preferences file and sets the process environment. The same token, app ID, bundle ID,
 * bug IDs and titles are used in each of these places, so they agree with one another. run() parks
 * the drive function in a static slot, and a Qt startup hook moves it onto the event loop once the
 * application exists. The destructor removes the token from the keyring again.
 */
#include "Support/ProgramRun.h"

#include "Agent/GitProcess.h"
#include "AppShell/Application.h"
#include "Backend/BugID.h"
#include "Backend/KeychainStore.h"
#include "Runtime/Preferences.h"
#include "Store/Database.h"
#include "Store/FileLocations.h"
#include "Store/MappingRepository.h"
#include "Store/Migrations.h"
#include "Store/QueueRepository.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace ostrel::bench {
namespace {

// Shared by the backend seed, the store and the keyring, so the program signs in with the token
// the backend was given, and its mapping and queue name the backend's one app.
const std::string token = "bench-token";
const std::string appID = "A0000000-0000-4000-8000-000000000001";
const std::string bundleID = "com.example.notes";
// The keyring's service, as the program names it.
const std::string keyringService = "BravikOstrel";

// IDs differ only in their first group: number 5 gives "20000005-77b0-4c4e-9d1a-0b6e2f4c8a11", so
// a backend bug and the queue item built from the same number share an ID.
std::string bugID(int number) {
    char text[64];
    std::snprintf(text, sizeof text, "%08x-77b0-4c4e-9d1a-0b6e2f4c8a11",
                  0x20000000U + static_cast<unsigned>(number));
    return text;
}

// Used both for the backend's bugs and for the queue items, so their titles match.
std::string bugTitle(int number) {
    return "The export fails after sync number " + std::to_string(number);
}

// The queued bugs open, the others spread over the statuses that the program lists.
nlohmann::json backendSeed(const ProgramSettings& settings) {
    // A bug numbered below `queued` is open, and the others take number % 3: with bugs 4 and
    // queued 1 the statuses are open, investigate, in_review, open.
    const char* const otherStatuses[] = {"open", "investigate", "in_review"};
    nlohmann::json bugs = nlohmann::json::array();
    for (int number = 0; number < settings.bugs; ++number) {
        bugs.push_back({{"id", bugID(number)},
                        {"title", bugTitle(number)},
                        {"description", "Seen while using the app, step " + std::to_string(number)},
                        {"metadata", nullptr},
                        {"status", number < settings.queued ? "open" : otherStatuses[number % 3]},
                        {"occurred_at", "2026-03-01T10:00:00Z"},
                        {"created_at", "2026-03-01T10:00:00Z"},
                        {"updated_at", "2026-03-01T10:00:00Z"},
                        {"attachment_count", 0},
                        {"comment_count", 0},
                        {"app_id", appID},
                        {"bundle_id", bundleID},
                        {"app_name", "Notes"}});
    }
    return {{"token", token},
            {"apps", {{{"id", appID}, {"bundle_id", bundleID}, {"name", "Notes"}}}},
            {"bugs", bugs}};
}

void git(const std::vector<std::string>& arguments) {
    // The identity is passed with each command, so the commit works even where git has no user
    // configured.
    std::vector<std::string> withIdentity = {"-c", "user.name=Bench", "-c",
                                             "user.email=bench@example.com"};
    withIdentity.insert(withIdentity.end(), arguments.begin(), arguments.end());
    const GitCommandResult result = runGitProcess(withIdentity);
    if (result.status != 0) {
        std::fprintf(stderr, "git %s failed: %s\n", arguments.front().c_str(),
                     result.output.c_str());
        // Any failing git step stops the whole benchmark, naming the subcommand and printing git's
        // output.
        std::exit(1);
    }
}

// A clone with one commit on "main", pushed to its bare origin.
void makeRepository(const std::filesystem::path& origin, const std::filesystem::path& work) {
    git({"init", "--quiet", "--bare", "--initial-branch=main", origin.string()});
    git({"clone", "--quiet", origin.string(), work.string()});
    // Cloning creates the work folder, so README can only be written after the clone; the push
    // gives the bare origin a main branch.
    std::ofstream(work / "README") << "first\n";
    git({"-C", work.string(), "add", "README"});
    git({"-C", work.string(), "commit", "--quiet", "-m", "First commit"});
    git({"-C", work.string(), "push", "--quiet", "origin", "HEAD:refs/heads/main"});
}

void storeQueue(const std::filesystem::path& databasePath, const std::string& repo,
                const std::string& baseURL, int queued) {
    const auto database = Migrations::openStore(databasePath.string());
    // The app's bundle ID is mapped to the clone, with "main" as its branch.
    MappingRepository(database).upsert(
        AppMapping{bundleID, Uuid::parse(appID), "Notes", repo, std::nullopt, "main", ""});
    QueueRepository queue(database);
    // All items go in one transaction, positioned in bug order, with IDs normalized by BugID and
    // links built from the backend's address.
    database->transaction([&] {
        for (int number = 0; number < queued; ++number) {
            BugQueueItem item;
            item.id = Uuid::random();
            item.bugID = BugID::normalized(bugID(number));
            item.appID = *Uuid::parse(appID);
            item.appName = "Notes";
            item.bundleID = bundleID;
            item.title = bugTitle(number);
            item.bugURL = baseURL + "/v1/bugs/view/" + item.bugID;
            item.queuePosition = number;
            item.createdAt = item.addedAt = std::chrono::system_clock::now();
            queue.insert(item);
        }
    });
}

// What the benchmark drives the program with, from its application's start on.
std::function<void()>& pendingDrive() {
    // A function-local static, so it already exists when the startup hook calls startDriving,
    // whatever the order of static initialisation.
    static std::function<void()> drive;
    return drive;
}

void startDriving() {
    // std::exchange empties the slot, so a later application start finds nothing to run; the
    // zero-delay timer runs the drive once the event loop turns, not inside the application's
    // constructor.
    if (auto drive = std::exchange(pendingDrive(), {})) {
        QTimer::singleShot(0, QCoreApplication::instance(), std::move(drive));
    }
}

} // namespace

// Qt calls startDriving when the core application object is constructed within runApplication.
Q_COREAPP_STARTUP_FUNCTION(startDriving)

ProgramRun::ProgramRun(ProgramSettings settings)
    : dataFolder_(folder_ / "data"),
      backend_(OSTREL_TEST_BACKEND_PATH, backendSeed(settings), 0,
               testing::TestBackendProcess::RequestLines::quiet) {
    // folder_ is declared first, so it exists before dataFolder_ is initialised from it.
    const std::filesystem::path scratch = folder_.path();
    makeRepository(scratch / "origin.git", scratch / "repo");
    // Created before storeQueue opens the store at databasePath(), which derives from this folder.
    std::filesystem::create_directories(dataFolder_);
    storeQueue(databasePath(), (scratch / "repo").string(), backend_.baseURL(), settings.queued);
    // Stored under the backend's address in the service named above; the destructor deletes it
    // again.
    KeychainStore(keyringService).saveToken(token, backend_.baseURL());

    const std::filesystem::path config = scratch / "config";
    // The file's path under `config` pairs with XDG_CONFIG_HOME, which is set to that folder
    // below.
    Preferences preferences(
        QString::fromStdString((config / "BravikOstrel" / "BravikOstrel.ini").string()));
    preferences.setText(PreferenceKey::backendBaseURL, backend_.baseURL());
    preferences.setText(PreferenceKey::codexPath, OSTREL_TEST_AGENT_PATH);
    // Applied after the two defaults, so an entry with the same key replaces them.
    for (const auto& [key, value] : settings.preferences) {
        preferences.setText(key, value);
    }

    // The fixed entries below overwrite any entry of the same name from the settings;
    // QT_QPA_PLATFORM is set only when the benchmark's own environment lacks it.
    std::map<std::string, std::string> environment = settings.environment;
    environment["BRAVIK_OSTREL_HOME"] = dataFolder_.string();
    environment["XDG_CONFIG_HOME"] = config.string();
    environment["CODEX_HOME"] = (scratch / "codex").string();
    environment["SHELL"] = "/bin/bash";
    environment["BRAVIK_OSTREL_TEST_START_QUEUE"] = "1";
    environment["TEST_AGENT_BACKEND_URL"] = backend_.baseURL();
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        // A desktop's screen, not the offscreen platform's 800x600, so that the main window
        // opens at its usual size and the terminal tab at a usual width.
        environment["QT_QPA_PLATFORM"] = "offscreen:configfile=" OSTREL_BENCH_SCREEN;
    }
    // The program runs in this process, so it reads these variables from the process environment;
    // they stay set after this object is destroyed.
    for (const auto& [name, value] : environment) {
        ::setenv(name.c_str(), value.c_str(), 1);
    }
}

ProgramRun::~ProgramRun() {
    try {
        // Errors are caught because an exception leaving a destructor would end the process; the
        // token then stays in the keyring, and a message says so.
        KeychainStore(keyringService).deleteToken(backend_.baseURL());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "the bench token stays in the keyring: %s\n", error.what());
    }
}

std::filesystem::path ProgramRun::databasePath() const {
    return FileLocations::databasePath(dataFolder_);
}

int ProgramRun::run(int argc, char** argv, std::function<void()> drive) {
    // The drive must be stored before runApplication constructs the application, because the
    // startup hook reads the slot at that moment.
    pendingDrive() = std::move(drive);
    return runApplication(argc, argv);
}

} // namespace ostrel::bench
