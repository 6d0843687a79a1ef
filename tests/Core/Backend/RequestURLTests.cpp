/*
 * Tests RequestURL, which encodes ids as single path segments, joins a base URL with an endpoint
 * and query, refuses unreadable bases and plain HTTP beyond the local machine, and compares
 * origins. Each test walks a table and reports the failing input.
 */
#include "Backend/BackendError.h"
#include "Backend/RequestURL.h"

#include <gtest/gtest.h>

using namespace ostrel;

// Slashes, dots, query and fragment marks, spaces, percent signs and backslashes are
// percent-encoded, so an id can never split or leave its segment. Non-ASCII text is encoded as its
// UTF-8 bytes, as é becomes %C3%A9.
TEST(RequestURL, PathSegmentKeepsEveryIdInOneSegment) {
    const struct {
        const char* id;
        const char* segment;
    } cases[] = {
        {"3f2a9c1e", "3f2a9c1e"},
        {"a-b_c~d", "a-b_c~d"},
        {"..", "%2E%2E"},
        {".", "%2E"},
        {"../apps", "%2E%2E%2Fapps"},
        {"a/b", "a%2Fb"},
        {"a?b#c", "a%3Fb%23c"},
        {"a b%", "a%20b%25"},
        {"\\x", "%5Cx"},
        {"é", "%C3%A9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RequestURL::pathSegment(c.id), c.segment) << c.id;
    }
}

// A trailing slash on the base is not doubled, a base path such as /bravik stays ahead of the
// endpoint, and any query or fragment on the base is dropped. "?" appears only with a non-empty
// query.
TEST(RequestURL, JoinsBasePathEndpointAndQuery) {
    const struct {
        const char* base;
        const char* path;
        const char* query;
        const char* url;
    } cases[] = {
        {"https://bugs.example.com", "/v1/apps", "", "https://bugs.example.com/v1/apps"},
        {"https://bugs.example.com/", "/v1/apps", "", "https://bugs.example.com/v1/apps"},
        {"https://example.com:8443/bravik", "/v1/apps", "",
         "https://example.com:8443/bravik/v1/apps"},
        {"https://example.com/bravik/", "/v1/bugs", "status=open&limit=500",
         "https://example.com/bravik/v1/bugs?status=open&limit=500"},
        {"https://example.com/?old=1#frag", "/v1/apps", "", "https://example.com/v1/apps"},
        {"http://127.0.0.1:8080", "/v1/apps", "", "http://127.0.0.1:8080/v1/apps"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RequestURL::make(c.base, c.path, c.query), c.url) << c.base;
    }
    // Each value is encoded, so a space, ampersand or equals sign inside it cannot start a new
    // parameter.
    EXPECT_EQ(RequestURL::query({{"status", "in review&x=1"}, {"limit", "5"}}),
              "status=in%20review%26x%3D1&limit=5");
}

// Schemes match without case. Plain http passes only for localhost, any 127.x.x.x address or
// [::1], matched as the whole host, so localhost.example.com fails.
TEST(RequestURL, PlainHTTPOnlyToThisComputer) {
    const struct {
        const char* base;
        bool accepted;
    } cases[] = {
        {"https://bugs.example.com", true},
        {"HTTPS://bugs.example.com", true},
        {"http://localhost:3000", true},
        {"http://LOCALHOST", true},
        {"http://127.0.0.1:9", true},
        {"http://127.45.6.7", true},
        {"http://[::1]:8080", true},
        {"http://bugs.example.com", false},
        {"http://10.0.0.1", false},
        {"http://localhost.example.com", false},
        {"http://127.0.0.1.example.com", false},
        {"http://[::2]", false},
        {"ftp://127.0.0.1", false},
        {"file:///etc/passwd", false},
    };
    for (const auto& c : cases) {
        if (c.accepted) {
            EXPECT_NO_THROW(RequestURL::make(c.base, "/v1/apps")) << c.base;
        } else {
            try {
                RequestURL::make(c.base, "/v1/apps");
                ADD_FAILURE() << c.base << " was accepted";
            } catch (const BackendError& error) {
                EXPECT_TRUE(error.kind() == BackendError::Kind::insecureURL ||
                            error.kind() == BackendError::Kind::invalidURL)
                    << c.base << ": " << error.what();
            }
        }
    }
    // A missing host, a space in the host or an embedded CR LF must be reported as invalidURL
    // specifically.
    for (const char* unreadable :
         {"", "not a url", "https://", "https://exa mple.com", "https://example.com\r\nX: y"}) {
        try {
            RequestURL::make(unreadable, "/v1/apps");
            ADD_FAILURE() << unreadable << " was accepted";
        } catch (const BackendError& error) {
            EXPECT_EQ(error, BackendError::invalidURL()) << unreadable;
        }
    }
}

// Scheme and host compare without case, https with no port counts as 443, and path and query are
// ignored. An unparsable URL matches nothing.
TEST(RequestURL, SameOriginIsSameSchemeHostAndPort) {
    const struct {
        const char* first;
        const char* second;
        bool same;
    } cases[] = {
        {"https://example.com/a", "https://EXAMPLE.com:443/b?x", true},
        {"http://127.0.0.1:8080/v1", "HTTP://127.0.0.1:8080/other", true},
        {"https://example.com", "http://example.com", false},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8081", false},
        {"http://127.0.0.1:8080", "http://localhost:8080", false},
        {"https://example.com", "not a url", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RequestURL::isSameOrigin(c.first, c.second), c.same)
            << c.first << " " << c.second;
    }
}
