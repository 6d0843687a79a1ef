// The backend's bug creation as an in-app reporter uses it: a multipart report, identified by
// an API key or by the bundle id and app name.
#include "Backend/BugID.h"
#include "Common/DateTime.h"
#include "Tools/BackendFixture.h"
#include "test_backend/TestBackend.h"

#include <gtest/gtest.h>

using namespace ostrel;
using namespace ostrel::testing;
using json = nlohmann::json;

namespace {

// The seed maps this key to the Notes app, so a report sent with it belongs to that app.
constexpr const char* reportKey = "report-key-1";
// This is the same as the app id in backendSeed().
constexpr const char* notesAppID = "9B2D7F10-3C4E-4A5B-8C6D-7E8F9A0B1C2D";

json seedWithKey() {
    json seed = backendSeed();
    // "api_keys" is an object mapping key to app id, added to the standard seed.
    seed["api_keys"] = {{reportKey, notesAppID}};
    return seed;
}

// A report as the reporter sends it, with the parts the caller fills in between the title
// and the closing line.
std::string report(const std::function<void(MultipartFormBody&)>& fill = {}) {
    // The tests that send this body give the same boundary in their content type.
    MultipartFormBody body("Boundary-TEST");
    body.addText("title", "Crash on launch");
    // The leading spaces and trailing newline are kept here so the test can check that the
    // description is stored unchanged.
    body.addText("description", "  It crashed.\n");
    body.addText("reporter", "ana@example.com");
    body.addText("app_version", "1.4.2");
    body.addText("os_version", "Linux 6.1.0");
    body.addText("device_model", "ThinkPad X1");
    body.addText("occurred_at", "2026-03-01T10:20:30.456Z");
    body.addText("metadata", R"({"bundle_id":"com.example.notes","screen":"main"})");
    // The log goes as a file part named "logs". The tests expect it behind a log link, not among
    // the attachments.
    body.addFile("logs", "logs.txt", "text/plain", "=== Bravik report ===\n");
    // Parts added by fill come after every default part, so a part with a default name appears
    // twice.
    if (fill) {
        fill(body);
    }
    return std::move(body).finish();
}

class ReportRoute : public ::testing::Test {
protected:
    // The seed has to be given before start().
    void SetUp() override {
        backend.seed(seedWithKey());
        backend.start();
    }

    httplib::Result post(const std::string& body, const httplib::Headers& identity) {
        return httplib::Client("127.0.0.1", backend.port())
            .Post("/v1/bugs", identity, body, "multipart/form-data; boundary=Boundary-TEST");
    }

    // The bug's detail as the API gives it.
    json detail(const std::string& shortID) {
        const auto answer =
            httplib::Client("127.0.0.1", backend.port()).Get("/v1/bugs/" + shortID, bearer());
        // A failed or non-200 answer gives a null JSON, which makes the callers' at() throw.
        return answer && answer->status == 200 ? json::parse(answer->body) : json();
    }

    // What a link of the backend downloads.
    std::string download(const std::string& link) {
        // Links are absolute, so the base URL prefix is cut off to leave the path for this client.
        const auto answer =
            httplib::Client("127.0.0.1", backend.port()).Get(link.substr(backend.baseURL().size()));
        // "(no file)" stands for a failed download, and no expected content equals it.
        return answer && answer->status == 200 ? answer->body : "(no file)";
    }

    TestBackend backend;
};

} // namespace

TEST_F(ReportRoute, AReportWithAnAPIKeyIsStoredForTheKeysApp) {
    const auto answer = post(report([](MultipartFormBody& body) {
                                 body.addFile("attachments", "shot.png", "image/png", pngBytes);
                             }),
                             {{"x-api-key", reportKey}});
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 201) << answer->body;
    const json created = json::parse(answer->body);
    EXPECT_EQ(created.at("bundle_id"), "com.example.notes");
    EXPECT_EQ(created.at("app_id"), notesAppID);
    // The creation answer counts "attachments_count", while the stored bug and the seed use
    // "attachment_count".
    EXPECT_EQ(created.at("attachments_count"), 1);
    const std::string createdAt = created.at("created_at");
    // 24 characters is a time with milliseconds and a Z, like the one in the comment, so a period
    // at index 19 shows the fraction is there.
    ASSERT_EQ(createdAt.size(), 24u) << createdAt; // 2026-03-01T10:20:30.456Z
    EXPECT_EQ(createdAt[19], '.');
    EXPECT_TRUE(iso8601::parse(createdAt));

    // The returned id is normalized into the short form that storedBug takes.
    const std::string shortID = BugID::normalized(created.at("id").get<std::string>());
    const auto stored = backend.storedBug(shortID);
    ASSERT_TRUE(stored);
    // Each submitted field is stored as sent. The metadata string is parsed into an object, and
    // the app name comes from the key's app.
    for (const auto& [key, value] : std::vector<std::pair<std::string, json>>{
             {"title", "Crash on launch"},
             {"description", "  It crashed.\n"},
             {"reporter", "ana@example.com"},
             {"app_version", "1.4.2"},
             {"os_version", "Linux 6.1.0"},
             {"device_model", "ThinkPad X1"},
             {"occurred_at", "2026-03-01T10:20:30.456Z"},
             {"metadata", {{"bundle_id", "com.example.notes"}, {"screen", "main"}}},
             {"app_name", "Notes"},
             {"status", "open"},
             {"attachment_count", 1},
         }) {
        EXPECT_EQ(stored->at(key), value) << key;
    }
    // The log is stored apart from the bug's fields, not as a field.
    EXPECT_FALSE(stored->contains("logs"));

    // The attachment is served byte for byte from the detail's download link, the log from
    // the detail's log link; the log is no attachment.
    const json shown = detail(shortID);
    ASSERT_EQ(shown.at("attachments").size(), 1u);
    const json attachment = shown.at("attachments").at(0);
    EXPECT_EQ(attachment.at("filename"), "shot.png");
    EXPECT_EQ(attachment.at("size_bytes"), pngBytes.size());
    // The download must equal pngBytes exactly, NULs and non-UTF-8 bytes included.
    EXPECT_EQ(download(attachment.at("download_url")), pngBytes);
    EXPECT_EQ(download(shown.at("log_url")), "=== Bravik report ===\n");

    // A backend seeded with the state serves the same log.
    TestBackend restarted;
    // The dump from state() carries the log, so a second backend seeded with it serves the same
    // content.
    restarted.seed(backend.state());
    restarted.start();
    const std::string logLink = shown.at("log_url");
    const auto again = httplib::Client("127.0.0.1", restarted.port())
                           .Get(logLink.substr(backend.baseURL().size()));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->body, "=== Bravik report ===\n");
}

// A bundle id that no app has makes one app, with one id for all its reports, that the app
// list shows.
TEST_F(ReportRoute, AReportWithTheAppIdentityNeedsNoKey) {
    std::vector<json> created;
    for (int sent = 0; sent < 2; ++sent) {
        const auto answer =
            post(report(), {{"x-bundle-id", "org.example.new"}, {"x-app-name", "New"}});
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->status, 201) << answer->body;
        created.push_back(json::parse(answer->body));
    }
    EXPECT_EQ(created[0].at("bundle_id"), "org.example.new");
    EXPECT_EQ(created[0].at("attachments_count"), 0);
    const std::string appID = created[0].at("app_id");
    // The second report reuses the app made by the first instead of creating another.
    EXPECT_EQ(created[1].at("app_id"), appID);
    const auto stored =
        backend.storedBug(BugID::normalized(created[1].at("id").get<std::string>()));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->at("app_name"), "New");
    EXPECT_EQ(stored->at("app_id"), appID);

    const auto apps = httplib::Client("127.0.0.1", backend.port()).Get("/v1/apps", bearer());
    ASSERT_TRUE(apps);
    const json listed = json::parse(apps->body).at("apps");
    // The seeded app comes first and the app made by the reports second.
    ASSERT_EQ(listed.size(), 2u) << listed;
    EXPECT_EQ(listed.at(1),
              (json{{"id", appID}, {"bundle_id", "org.example.new"}, {"name", "New"}}));
}

TEST_F(ReportRoute, ReportsARealBackendRefusesChangeNothing) {
    const httplib::Headers key = {{"x-api-key", reportKey}};
    // Adds one more text part of that name after the default parts, so the body holds the default
    // and this value.
    const auto withPart = [](const char* name, std::string value) {
        return report([=](MultipartFormBody& body) { body.addText(name, value); });
    };
    // Each case holds a name for the trace, a body, identity headers and the expected status.
    const struct {
        const char* what;
        std::string body;
        httplib::Headers identity;
        int status;
    } cases[] = {
        {"an unknown key", report(), {{"x-api-key", "other-key"}}, 401},
        {"no identity", report(), {}, 400},
        {"an unknown app's report without a title",
         "--Boundary-TEST\r\nContent-Disposition: form-data; name=\"description\"\r\n"
         "\r\nd\r\n--Boundary-TEST--\r\n",
         {{"x-bundle-id", "org.example.new"}, {"x-app-name", "New"}},
         400},
        {"no title",
         "--Boundary-TEST\r\nContent-Disposition: form-data; name=\"description\"\r\n"
         "\r\nd\r\n--Boundary-TEST--\r\n",
         key, 400},
        {"a title that is not UTF-8", withPart("title", "\xff"), key, 400},
        {"metadata that is no object", withPart("metadata", "[1]"), key, 400},
        {"metadata of numbers", withPart("metadata", R"({"n":1})"), key, 400},
        {"a time that is no time", withPart("occurred_at", "yesterday"), key, 400},
        {"logs that are not UTF-8", report([](MultipartFormBody& body) {
             body.addFile("logs", "logs.txt", "text/plain", pngBytes);
         }),
         key, 400},
        {"a cut body", report().substr(0, 60), key, 400},
    };
    // A snapshot taken before all the cases. The final comparison shows no refused report added a
    // bug, an app or a log.
    const json before = backend.state();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto answer = post(c.body, c.identity);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status) << answer->body;
        // Every refusal carries a JSON body with an "error" field.
        EXPECT_TRUE(json::parse(answer->body).contains("error"));
    }
    EXPECT_EQ(backend.state(), before);
}

TEST(ReportKeys, TheSeedsKeysSurviveTheDumpAndMustBeTexts) {
    TestBackend backend;
    backend.seed(seedWithKey());
    // The state dump gives the api_keys back exactly as seeded.
    EXPECT_EQ(backend.state(), seedWithKey());
    json bad = backendSeed();
    bad["api_keys"] = {{"k", 5}};
    // A key mapped to a number instead of a text makes seed() throw invalid_argument.
    EXPECT_THROW(backend.seed(bad), std::invalid_argument);
}
