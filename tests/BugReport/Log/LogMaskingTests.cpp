#include "Log/LogMasking.h"
#include "Log/LogRing.h"
#include "Log/MaskingSink.h"

#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sstream>

using bravik::LogMasking::masked;

namespace {

struct Case {
    const char* text;
    const char* expected;
};

} // namespace

TEST(LogMasking, HidesCredentialsAfterTheirNames) {
    const Case cases[] = {
        {"Authorization: Bearer abc.def", "Authorization: <redacted>"},
        {"authorization:Bearer abc\r\nAccept: */*", "authorization:<redacted>\r\nAccept: */*"},
        {"sent with bearer tok123 to /v1/apps", "sent with bearer <redacted> to /v1/apps"},
        {R"({"Authorization":"Bearer abc"})", R"({"Authorization":"Bearer <redacted>"})"},
        {"x-api-key: k-1 k-2\nnext", "x-api-key: <redacted>\nnext"},
        {"X-API-KEY:'quoted value' rest", "X-API-KEY:'<redacted>' rest"},
        {"Bearer \"abc def\"", "Bearer \"<redacted>\""},
        {"env BRAVIK_ADMIN_TOKEN=s3cret PATH=/bin", "env BRAVIK_ADMIN_TOKEN=<redacted> PATH=/bin"},
        {"bravik_admin_token=", "bravik_admin_token="},
        {"Bearer ", "Bearer "},
        {"nothing secret here", "nothing secret here"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(masked(c.text), c.expected) << c.text;
    }
}

TEST(LogMasking, HidesTheUserInfoOfURLs) {
    const Case cases[] = {
        {"GET https://user:pw@host.example/v1", "GET https://<redacted>@host.example/v1"},
        {"ftp://a@b@host/x and http://plain/y", "ftp://<redacted>@host/x and http://plain/y"},
        {"http://host/path@not-user-info", "http://host/path@not-user-info"},
        {"mail me at someone@example.com", "mail me at someone@example.com"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(masked(c.text), c.expected) << c.text;
    }
}

TEST(LogMasking, HidesRegisteredSecretsWhereverTheyAppear) {
    bravik::LogMasking::registerSecret("pa55-word");
    bravik::LogMasking::registerSecret("");
    EXPECT_EQ(masked("token=pa55-word;again pa55-wordpa55-word"),
              "token=<redacted>;again <redacted>");
    EXPECT_EQ(masked("no secret"), "no secret");
}

// A key of a few characters could stand inside any word: only where it is a word of its own
// is it the key.
TEST(LogMasking, HidesAShortSecretOnlyAsAWholeWord) {
    bravik::LogMasking::registerSecret("k");
    bravik::LogMasking::registerSecret("k3y-7");
    bravik::LogMasking::registerSecret("\xc3\xa9t\xc3\xa9"); // 3 characters, 5 bytes
    const Case cases[] = {
        {"k", "<redacted>"},
        {"key=k; next k\n", "key=<redacted>; next <redacted>\n"},
        {"(k)", "(<redacted>)"},
        {"kitten ok k8 8k kk _k", "kitten ok k8 8k kk _<redacted>"},
        {"sent k3y-7, not k3y-77 or xk3y-7", "sent <redacted>, not k3y-77 or xk3y-7"},
        {"\xc3\xa9k \xc3\xa0 k\xc3\xa9", "\xc3\xa9k \xc3\xa0 k\xc3\xa9"},
        {"\xc2\xabk\xc2\xbb", "\xc2\xab<redacted>\xc2\xbb"},
        {"\xc3\xa9t\xc3\xa9 bref\xc3\xa9t\xc3\xa9", "<redacted> bref\xc3\xa9t\xc3\xa9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(masked(c.text), c.expected) << c.text;
    }
    for (const char* secret : {"k", "k3y-7", "\xc3\xa9t\xc3\xa9"}) {
        bravik::LogMasking::unregisterSecret(secret);
    }
}

TEST(LogMasking, ASecretStaysHiddenWhileAnyRegistrationHoldsIt) {
    bravik::LogMasking::registerSecret("shared-secret");
    bravik::LogMasking::registerSecret("shared-secret");
    bravik::LogMasking::unregisterSecret("shared-secret");
    EXPECT_EQ(masked("with shared-secret"), "with <redacted>");
    bravik::LogMasking::unregisterSecret("shared-secret");
    EXPECT_EQ(masked("with shared-secret"), "with shared-secret");
    bravik::LogMasking::unregisterSecret("never-registered");
}

TEST(LogMasking, TheSinkHandsOnlyMaskedMessagesToItsSinks) {
    std::ostringstream printed;
    auto ring = std::make_shared<bravik::LogRing>(bravik::LogRing::Limits{});
    auto sink = std::make_shared<bravik::MaskingSink>();
    sink->add_sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(printed));
    sink->add_sink(ring);
    spdlog::logger logger("app", sink);

    logger.info("connecting with Authorization: Bearer tok-99");

    EXPECT_NE(printed.str().find("connecting with Authorization: <redacted>"), std::string::npos)
        << printed.str();
    EXPECT_EQ(printed.str().find("tok-99"), std::string::npos);
    const auto entries = ring->entriesSince({});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "connecting with Authorization: <redacted>");
}
