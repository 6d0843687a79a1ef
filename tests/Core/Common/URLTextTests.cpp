#include "Common/URLText.h"

#include <gtest/gtest.h>

using namespace ostrel;

TEST(URLText, RecognisesAbsoluteURLs) {
    EXPECT_TRUE(URLText::isAbsoluteURL("https://bugs.example.com/v1/bugs/view/abc"));
    EXPECT_TRUE(URLText::isAbsoluteURL("http://127.0.0.1:8080"));
    for (const char* text : {"", "no link", "/v1/bugs", "bugs.example.com/x"}) {
        EXPECT_FALSE(URLText::isAbsoluteURL(text)) << text;
    }
}

TEST(URLText, AppendsPathSegmentsWithSingleSlashes) {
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
    EXPECT_EQ(URLText::appendingPathComponents("https://h.example", {"a/b?c#"}),
              "https://h.example/a%2fb%3fc%23");
    EXPECT_EQ(URLText::appendingPathComponents("not a url", {"a"}), std::nullopt);
}
