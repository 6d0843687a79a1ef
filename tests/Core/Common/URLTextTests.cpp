/*
 * Checks URLText's three checks on text: whether it is an absolute URL, whether it is a web URL,
 * and how path segments are joined onto a base URL. Each table pairs an input with its expected
 * answer and streams the input into the failure message, so a failing case names itself.
 */
#include "Common/URLText.h"

#include <gtest/gtest.h>

using namespace ostrel;

TEST(URLText, RecognisesAbsoluteURLs) {
    EXPECT_TRUE(URLText::isAbsoluteURL("https://bugs.example.com/v1/bugs/view/abc"));
    EXPECT_TRUE(URLText::isAbsoluteURL("http://127.0.0.1:8080"));
    // Each of these lacks a scheme, so none counts as absolute.
    for (const char* text : {"", "no link", "/v1/bugs", "bugs.example.com/x"}) {
        EXPECT_FALSE(URLText::isAbsoluteURL(text)) << text;
    }
}

TEST(URLText, AppendsPathSegmentsWithSingleSlashes) {
    // Trailing slashes on the base collapse to one separator, and a query on the base moves after
    // the new segments: in the last case they go between /x/ and ?k=v.
    const struct {
        const char* base;
        const char* joined;
    } cases[] = {
        {"https://h.example", "https://h.example/v1/bugs/view/abc12345"},
        {"https://h.example/", "https://h.example/v1/bugs/view/abc12345"},
        {"https://h.example/api", "https://h.example/api/v1/bugs/view/abc12345"},
        {"https://h.example/api//", "https://h.example/api/v1/bugs/view/abc12345"},
        {"http://127.0.0.1:9000/x/?k=v", "http://127.0.0.1:9000/x/v1/bugs/view/abc12345?k=v"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(URLText::appendingPathComponents(c.base, {"v1", "bugs", "view", "abc12345"}),
                  c.joined)
            << c.base;
    }
    // A segment is escaped as a whole, so a slash, question mark or hash inside it becomes a
    // lower-case percent escape instead of splitting the path or starting a query or fragment.
    EXPECT_EQ(URLText::appendingPathComponents("https://h.example", {"a/b?c#"}),
              "https://h.example/a%2fb%3fc%23");
    // A base that is not a URL gives no result at all.
    EXPECT_EQ(URLText::appendingPathComponents("not a url", {"a"}), std::nullopt);
}

// Links of the common shape are recognised without libcurl; these are close to that shape,
// and each must get libcurl's own answer.
TEST(URLText, TextsNearTheCommonShapeGetLibcurlsAnswer) {
    // Some answers are looser than a strict reading: an empty host, an empty label, out-of-range
    // octets, a bad percent escape and a single slash after the scheme all pass, while a space, a
    // control byte or port 99999 fail.
    const struct {
        const char* text;
        bool absolute;
    } cases[] = {
        {"https://bugs.example.test/v1/bugs/view/0a1b2c3d", true},
        {"http://bugs.example.test", true},
        {"https://Bugs.Example.TEST/x", true},
        {"https://bugs.example.test/a%2Fb/~x_y-z.html", true},
        {"https://bugs.example.test/a%zz", true},
        {"https://bugs.example.test/a b", false},
        {"https://bugs example.test/", false},
        {"https:///v1/bugs", true},
        {"https://", false},
        {"https://a..b/", true},
        {"https://.test/", true},
        {"https://1.2.3.4/x", true},
        {"https://999.999.999.999/x", true},
        {"https://bugs.example.test:443/x", true},
        {"https://bugs.example.test:99999/x", false},
        {"https://user@bugs.example.test/x", true},
        {"https://bugs.example.test/x?q=1#f", true},
        {"https://bugs.example.test/\x01", false},
        {"HTTPS://bugs.example.test/x", true},
        {"https:/bugs.example.test/x", true},
        {"ftp://bugs.example.test/x", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(URLText::isAbsoluteURL(c.text), c.absolute) << c.text;
    }
}

TEST(URLText, WebURLsAreHttpOrHttpsWithAHost) {
    // A web URL needs http or https in either case and a non-empty host; the last text is built
    // with length 32 so its embedded NUL is kept, and it must be refused, not read up to the NUL.
    const struct {
        std::string text;
        bool web;
    } cases[] = {
        {"https://bugs.example.test/r/1.2", true},
        {"http://127.0.0.1:8080/feed.json", true},
        {"HTTPS://Bugs.Example.TEST/x", true},
        {"ftp://bugs.example.test/x", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"mailto:someone@example.test", false},
        {"x-apple.systempreferences:com.apple.preference.security", false},
        {"https:///no-host", false},
        {"/relative/path", false},
        {"", false},
        {std::string("https://bugs.example.test/\0.evil", 32), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(URLText::isWebURL(c.text), c.web) << c.text;
    }
}
