/*
 * Checks the reporter's plain records. It covers the defaults of a Configuration, the message and
 * case text of each BravikError kind, and the MIME type that Bravik::mimeType gives for a file
 * extension. Each table test walks its rows and compares both sides, so a new case needs only a
 * new row.
 */
#include "Reporter/Bravik.h"
#include "Reporter/BravikError.h"

#include <gtest/gtest.h>

using namespace bravik;

TEST(ReporterRecords, TheDefaultConfigurationSendsNowhere) {
    // A default-constructed configuration has no endpoint, no identity or reporter, and no error
    // callback, so a report built from it has nowhere to go.
    const Configuration configuration;
    EXPECT_TRUE(configuration.endpoint.isEmpty());
    EXPECT_FALSE(configuration.bundleId || configuration.appName || configuration.apiKey ||
                 configuration.reporter);
    EXPECT_EQ(configuration.logLookback, 3600);
    // 4194304 is 4 × 1024 × 1024.
    EXPECT_EQ(configuration.maxLogBytes, 4194304);
    EXPECT_FALSE(configuration.onError);
}

TEST(ReporterRecords, ErrorTextsAndCases) {
    // Each row pairs an error with its what() text and its caseDescription(). The server rows show
    // that the body is appended raw to the text, but is quoted and escaped in the case
    // description.
    const struct {
        BravikError error;
        const char* text;
        const char* caseText;
    } cases[] = {
        {BravikError::server(500, ""),
         "Bravik backend error (500): ", R"(server(status: 500, body: ""))"},
        {BravikError::server(404, "<h1>Not \"here\"</h1>\n"),
         "Bravik backend error (404): <h1>Not \"here\"</h1>\n",
         R"(server(status: 404, body: "<h1>Not \"here\"</h1>\n"))"},
        {BravikError::missingIdentity(),
         "Bravik could not determine a bundle id or API key for this app.", "missingIdentity"},
        {BravikError::invalidResponse(), "Invalid response from Bravik backend.",
         "invalidResponse"},
        {BravikError::missingEndpoint(),
         "Bravik has no backend endpoint configured, so the report was not sent.",
         "missingEndpoint"},
        {BravikError::invalidHeaderValue("API key"),
         "The Bravik API key contains a carriage return, line feed or NUL character, so the "
         "report was not sent.",
         R"(invalidHeaderValue("API key"))"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(c.error.what(), c.text);
        EXPECT_EQ(c.error.caseDescription(), c.caseText);
    }
}

// Extensions match without regard to case (JPG, HEIC, M4v), and several extensions map to one
// type. An empty or unlisted extension such as gz or svg falls back to application/octet-stream.
TEST(ReporterRecords, MimeTypesByExtension) {
    const struct {
        const char* extension;
        const char* type;
    } cases[] = {
        {"png", "image/png"},
        {"JPG", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"HEIC", "image/heic"},
        {"webp", "image/webp"},
        {"mov", "video/quicktime"},
        {"mp4", "video/mp4"},
        {"M4v", "video/mp4"},
        {"pdf", "application/pdf"},
        {"txt", "text/plain"},
        {"log", "text/plain"},
        {"json", "application/json"},
        {"csv", "text/csv"},
        {"gz", "application/octet-stream"},
        {"", "application/octet-stream"},
        {"svg", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        // Streaming the extension names the failing row in the test output.
        EXPECT_EQ(Bravik::mimeType(c.extension), c.type) << c.extension;
    }
}
