/*
 * Drives BugUploader::upload and checks the request that goes out and the result or error that
 * comes back. The server is either the seeded in-process TestBackend or a RawReplyServer that
 * answers with fixed bytes and keeps what it received. The UploadTest fixture seeds the backend
 * with an app and a key, starts it, and points the configuration's endpoint at it. Each test then
 * changes the configuration, the environment or the backend's scripted answers before calling
 * upload. The fixed environment gives known facts, time and multipart boundary, which lets the
 * whole body be compared with a golden file.
 */
#include "Backend/TransportError.h"
#include "Backend/WireDecoding.h"
#include "BugReport/Support/ReportTestSupport.h"
#include "Reporter/BravikError.h"
#include "Support/RawReplyServer.h"
#include "Upload/BugUploader.h"
#include "test_backend/TestBackend.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace bravik;
using namespace bravik::testing;
using ostrel::testing::RawReplyServer;
using ostrel::testing::RecordedRequest;
using ostrel::testing::ScriptedResponse;
using ostrel::testing::TestBackend;
using namespace std::chrono_literals;

namespace {

// The key that the seeded backend accepts for the app.
constexpr const char* reportKey = "report-key-1";

// Reads the whole file in binary mode, so line endings stay as written.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

// Builds the array from the view's size rather than a terminator, so embedded NUL bytes, such as
// those in the PNG attachment below, are kept.
QByteArray bytes(std::string_view text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

class UploadTest : public ::testing::Test {
protected:
    void SetUp() override {
        backend.seed(seedWithReportKey(reportKey));
        backend.start();
        // The endpoint comes from the started backend's base URL, so it is set after start().
        configuration.endpoint = QUrl(QString::fromStdString(backend.baseURL()));
    }

    // Every upload here sends the same title, description and log text; only attachments and
    // metadata vary.
    SubmissionResult upload(std::vector<AttachmentData> attachments = {},
                            const Metadata& metadata = {}) {
        return BugUploader::upload(configuration, "Crash", "It crashed.", "logs",
                                   std::move(attachments), metadata, environment);
    }

    // Fails the test unless exactly one request reached the backend. It still returns an empty
    // record when none did, so callers can go on reading fields.
    RecordedRequest onlyRequest() const {
        const auto requests = backend.requests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? RecordedRequest{} : requests.front();
    }

    // The error that the upload threw, by its text.
    template <typename Error> std::string errorOf() {
        // Turns the outcome into text: the expected error's message, another exception's message
        // marked as unexpected, or "no error" when upload returned. One EXPECT_EQ can then check
        // all three.
        try {
            upload();
        } catch (const Error& error) {
            return error.what();
        } catch (const std::exception& other) {
            return std::string("unexpected error: ") + other.what();
        }
        return "no error";
    }

    TestBackend backend;
    Configuration configuration;
    ReportEnvironment environment = fixedEnvironment();
};

} // namespace

// Every byte of the request, with every kind of part: the text parts, the log, and two files
// whose names hold a quote, a backslash and a line break.
TEST_F(UploadTest, TheRequestByteForByte) {
    // With an API key set, only x-api-key names the app, as the checks below for absent
    // x-bundle-id and x-app-name show.
    configuration.apiKey = reportKey;
    configuration.reporter = "ana@example.com";
    const SubmissionResult result = BugUploader::upload(
        configuration, "Crash on \"save\"", "Steps:\n1. open\n2. save\n",
        "=== Bravik report ===\n2026-03-01T10:20:29.000Z [INFO] org.example.Notes:app saved\n",
        {{"shot \"1\".png", "image/png", bytes(std::string_view("\x89PNG\r\n\x1a\n\x00\x01", 10))},
         {"C:\\logs\\app\ntrace.txt", "text/plain", "trace\n"}},
        {{"screen", "main/editor é"}, {"bundle_id", "replaced"}}, environment);

    const RecordedRequest request = onlyRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/bugs");
    EXPECT_EQ(request.header("Content-Type"),
              "multipart/form-data; boundary=Boundary-0F6B2C1E-7A3D-4E5F-9A8B-1C2D3E4F5A6B");
    EXPECT_EQ(request.header("x-api-key"), reportKey);
    EXPECT_FALSE(request.header("x-bundle-id"));
    EXPECT_FALSE(request.header("x-app-name"));
    // The body matches a golden file byte for byte. This holds only because the boundary, facts
    // and time are fixed, so any change to part order, name escaping or metadata breaks this
    // comparison.
    EXPECT_EQ(request.body, readFile(std::filesystem::path(OSTREL_TESTS_SOURCE_DIR) /
                                     "BugReport/Golden/report-body.golden"));

    // The backend's record of it.
    const auto stored = backend.state().at("bugs").at(0);
    // The returned id and the creation time, formatted to milliseconds, match the backend's stored
    // record.
    EXPECT_EQ(result.id.toStdString(), stored.at("id"));
    EXPECT_EQ(ostrel::iso8601::formatMilliseconds(result.createdAt), stored.at("created_at"));
}

TEST_F(UploadTest, TheEndpointGetsOneSlashBeforeItsRoute) {
    // With or without a trailing slash, the route is joined with exactly one slash, and a path
    // prefix such as /api is kept.
    for (const QString& suffix :
         {QString(), QStringLiteral("/"), QStringLiteral("/api"), QStringLiteral("/api/")}) {
        backend.clearRequests();
        configuration.endpoint = QUrl(QString::fromStdString(backend.baseURL()) + suffix);
        configuration.bundleId = "org.example.Notes";
        try {
            upload();
        } catch (const BravikError&) {
            // "/api/v1/bugs" is no route of the test backend
        }
        // An empty or slash-only suffix gives /v1/bugs, and either /api form gives /api/v1/bugs.
        const std::string expected = suffix.startsWith("/api") ? "/api/v1/bugs" : "/v1/bugs";
        EXPECT_EQ(onlyRequest().path, expected) << suffix.toStdString();
    }
}

// Which headers name the app, and the "bundle_id" of the metadata, for each way of knowing it.
TEST_F(UploadTest, IdentityHeadersAndTheMetadataBundleID) {
    using Headers = std::map<std::string, std::string>;
    // Each row sets the three configuration fields and the facts' bundle id, and lists the
    // identity headers and metadata expected. A non-empty key sends only x-api-key, and an empty
    // key counts as none. Without a key, the configured or facts bundle id and app name are sent.
    // The metadata's bundle_id becomes the known bundle id, with the configuration's id preferred
    // over the facts'. It stays the caller's only when no id is known.
    const struct {
        const char* what;
        std::optional<QString> apiKey;
        std::optional<QString> bundleId;
        std::optional<QString> appName;
        std::optional<std::string> factsBundleId;
        Headers headers;
        std::string metadata;
    } cases[] = {
        {"a key",
         reportKey,
         "org.example.Notes",
         "Notes",
         "org.example.Other",
         {{"x-api-key", reportKey}},
         R"({"bundle_id":"org.example.Notes","from":"caller"})"},
        {"a key and no bundle id known",
         reportKey,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {{"x-api-key", reportKey}},
         R"({"bundle_id":"caller","from":"caller"})"},
        {"an empty key counts as none",
         "",
         "org.example.Notes",
         "Notes",
         std::nullopt,
         {{"x-bundle-id", "org.example.Notes"}, {"x-app-name", "Notes"}},
         R"({"bundle_id":"org.example.Notes","from":"caller"})"},
        {"the application's own id and display name",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         "org.example.Notes",
         {{"x-bundle-id", "org.example.Notes"}, {"x-app-name", "Notes"}},
         R"({"bundle_id":"org.example.Notes","from":"caller"})"},
        {"an empty app name is sent empty",
         std::nullopt,
         "org.example.Notes",
         "",
         std::nullopt,
         {{"x-bundle-id", "org.example.Notes"}, {"x-app-name", ""}},
         R"({"bundle_id":"org.example.Notes","from":"caller"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        configuration.apiKey = c.apiKey;
        configuration.bundleId = c.bundleId;
        configuration.appName = c.appName;
        environment.facts = [&c] {
            // Only the bundle id of the fixed facts changes, so the display name Notes remains; it
            // supplies x-app-name in the fourth row.
            ReportFacts facts = fixedFacts();
            facts.bundleId = c.factsBundleId;
            return facts;
        };
        // Each row gets a fresh server with a fixed 201 reply. The Content-Length of 51 matches
        // the JSON's length, and received() gives the raw request that the headers are read from.
        RawReplyServer server("HTTP/1.1 201 Created\r\nContent-Length: 51\r\n\r\n"
                              R"({"id":"a1","created_at":"2026-03-01T10:20:30.456Z"})");
        configuration.endpoint = QUrl(QString::fromStdString(server.baseURL()));
        upload({}, {{"bundle_id", "caller"}, {"from", "caller"}});

        const std::string sent = server.received();
        Headers identity;
        for (const char* name : {"x-api-key", "x-bundle-id", "x-app-name"}) {
            // Searching after a CRLF matches only a header line, not the same text inside the
            // body.
            const auto at = sent.find(std::string("\r\n") + name + ":");
            if (at != std::string::npos) {
                // The value begins past the CRLF, the name and the colon (at + 3 + name length)
                // with leading spaces skipped, and runs to the next CRLF.
                const auto start = sent.find_first_not_of(' ', at + 3 + std::strlen(name));
                identity[name] = sent.substr(start, sent.find("\r\n", start) - start);
            }
        }
        EXPECT_EQ(identity, c.headers);
        // The metadata part is found as its name line, the blank line and the exact JSON, followed
        // by CRLF.
        EXPECT_NE(sent.find("name=\"metadata\"\r\n\r\n" + c.metadata + "\r\n"), std::string::npos)
            << sent;
    }
}

// Both setups throw missingIdentity. The first has an empty bundle id in the configuration; the
// second has no bundle id in either the configuration or the facts. The backend sees no request.
TEST_F(UploadTest, NoIdentityNoRequest) {
    configuration.bundleId = ""; // present and empty: the application's own id is not used
    EXPECT_EQ(errorOf<BravikError>(), BravikError::missingIdentity().what());
    environment.facts = [] {
        ReportFacts facts = fixedFacts();
        facts.bundleId.reset();
        return facts;
    };
    configuration.bundleId.reset();
    EXPECT_EQ(errorOf<BravikError>(), BravikError::missingIdentity().what());
    EXPECT_TRUE(backend.requests().empty());
}

// Each row breaks one setting of an otherwise valid configuration. The breaks are an empty
// endpoint, a non-HTTP, file or relative URL, plain http to another host, or a CR, LF or NUL in a
// header value. Each must throw its error before anything reaches the backend.
TEST_F(UploadTest, RefusedBeforeAnythingIsSent) {
    configuration.bundleId = "org.example.Notes";
    const struct {
        const char* what;
        std::function<void(Configuration&)> change;
        BravikError error;
    } cases[] = {
        {"no endpoint", [](Configuration& c) { c.endpoint = QUrl(); },
         BravikError::missingEndpoint()},
        {"not http", [](Configuration& c) { c.endpoint = QUrl("ftp://127.0.0.1/"); },
         BravikError::unsafeEndpoint()},
        {"a file", [](Configuration& c) { c.endpoint = QUrl("file:///tmp/bugs"); },
         BravikError::unsafeEndpoint()},
        {"plain http elsewhere", [](Configuration& c) { c.endpoint = QUrl("http://example.com"); },
         BravikError::unsafeEndpoint()},
        {"a relative URL", [](Configuration& c) { c.endpoint = QUrl("bugs.example.com"); },
         BravikError::unsafeEndpoint()},
        {"a key with a line break", [](Configuration& c) { c.apiKey = "k\r\nx-admin: 1"; },
         BravikError::invalidHeaderValue("API key")},
        {"a bundle id with a line feed", [](Configuration& c) { c.bundleId = "a\nb"; },
         BravikError::invalidHeaderValue("bundle id")},
        {"an app name with a NUL", [](Configuration& c) { c.appName = QString(QChar(0)); },
         BravikError::invalidHeaderValue("app name")},
    };
    // Each row starts again from this copy, so only one setting is wrong at a time.
    const Configuration valid = configuration;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        configuration = valid;
        c.change(configuration);
        EXPECT_EQ(errorOf<BravikError>(), c.error.what());
    }
    EXPECT_TRUE(backend.requests().empty());
}

// A failing status puts the status and the received body into the error text. A body of non-text
// bytes shows as empty there, as in the 502 row.
TEST_F(UploadTest, AnswersThatAreNoStoredReport) {
    configuration.bundleId = "org.example.Notes";
    const struct {
        int status;
        std::string body;
        std::string text;
    } failures[] = {
        {300, "choose", "Bravik backend error (300): choose"},
        {404, "<html><h1>Not Found</h1></html>",
         "Bravik backend error (404): <html><h1>Not Found</h1></html>"},
        {500, "", "Bravik backend error (500): "},
        {502, "\xff\xfe", "Bravik backend error (502): "},
    };
    for (const auto& c : failures) {
        backend.scriptNext("POST /v1/bugs", 1, {c.status, c.body, "text/html"});
        EXPECT_EQ(errorOf<BravikError>(), c.text);
    }
    // A 200 whose body is empty, not JSON, lacks created_at, has an id of the wrong type, or is an
    // array throws DecodingError instead.
    for (const std::string body :
         {"", "<html></html>", R"({"id": "a"})", R"({"id": 5, "created_at": "x"})", "[]"}) {
        backend.scriptNext("POST /v1/bugs", 1, {200, body, "application/json"});
        EXPECT_THROW(upload(), ostrel::DecodingError) << body;
    }
}

// Any status from 200 to 299 is success, and unknown fields such as extra are ignored. createdAt
// is read only when it has a fractional second, whether with Z or an offset. Otherwise
// environment.now, here fixedTime, supplies the time.
TEST_F(UploadTest, SuccessIsAny2xxAndItsTimeNeedsAFraction) {
    configuration.bundleId = "org.example.Notes";
    const struct {
        int status;
        const char* createdAt;
        bool read; // else the time of the answer stands in
    } cases[] = {
        {200, "2026-03-02T08:00:00.250Z", true},
        {299, "2026-03-02T09:00:00.250+01:00", true},
        {201, "2026-03-02T08:00:00Z", false},
        {201, "yesterday", false},
    };
    for (const auto& c : cases) {
        backend.scriptNext(
            "POST /v1/bugs", 1,
            {c.status, std::string(R"({"id":"b7","extra":1,"created_at":")") + c.createdAt + "\"}",
             "application/json"});
        const SubmissionResult result = upload();
        EXPECT_EQ(result.id, "b7");
        EXPECT_EQ(result.createdAt, c.read ? *ostrel::iso8601::parse(c.createdAt) : fixedTime())
            << c.createdAt;
    }
}

TEST_F(UploadTest, NoAnswer) {
    configuration.bundleId = "org.example.Notes";
    {
        // Each raw server lives only in its own block.
        RawReplyServer notHTTP("garbage\r\n\r\n");
        configuration.endpoint = QUrl(QString::fromStdString(notHTTP.baseURL()));
        EXPECT_EQ(errorOf<BravikError>(), BravikError::invalidResponse().what());
    }
    {
        // 1xx answers are interim: one that ends the connection is no answer at all.
        RawReplyServer interim("HTTP/1.1 199 Odd\r\nContent-Length: 0\r\n\r\n");
        configuration.endpoint = QUrl(QString::fromStdString(interim.baseURL()));
        EXPECT_THROW(upload(), std::exception);
    }

    configuration.endpoint = QUrl(QString::fromStdString(backend.baseURL()));
    // With a 300 ms idle limit and the route delayed by 20 s, the upload gives up with a
    // TransportError naming the limit. This happens well within the test's patience.
    environment.session.idleLimit = 300ms;
    backend.setDelay("POST /v1/bugs", 20s);
    EXPECT_EQ(errorOf<ostrel::TransportError>(),
              "The backend request was given up: nothing was sent or received for 300 "
              "milliseconds.");

    // Once the backend is stopped, the connection fails. rfind at 0 checks only the
    // could-not-be-reached prefix of the message.
    backend.stop();
    EXPECT_EQ(errorOf<ostrel::TransportError>().rfind("The backend could not be reached: ", 0), 0u);
}
