/*
 * Checks BackendError's user-facing text and its equality. Each factory's what() must match an
 * exact sentence, and two errors compare equal only when their kind, HTTP status and message all
 * agree.
 */
#include "Backend/BackendError.h"

#include <gtest/gtest.h>

using namespace ostrel;

// The server cases show that the message is appended after ": " exactly as given, newlines and
// surrounding spaces included. An empty message drops the colon, and the sentence ends with a
// period instead.
TEST(BackendError, Descriptions) {
    const struct {
        BackendError error;
        const char* text;
    } cases[] = {
        {BackendError::invalidURL(), "Invalid backend URL."},
        {BackendError::invalidResponse(), "The backend returned an invalid response."},
        {BackendError::server(500, "boom"), "The backend returned HTTP 500: boom"},
        {BackendError::server(404, ""), "The backend returned HTTP 404."},
        {BackendError::server(400, "\n"), "The backend returned HTTP 400: \n"},
        {BackendError::server(502, " spaced. "), "The backend returned HTTP 502:  spaced. "},
        {BackendError::insecureURL(), "The backend URL must use https; plain http is allowed "
                                      "only for this computer (localhost)."},
        {BackendError::invalidHeaderValue("admin token"),
         "The admin token contains a carriage return, line feed or NUL character and cannot "
         "be sent."},
        {BackendError::emptyBugID(), "The bug id is empty."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::string(c.error.what()), c.text);
    }
}

// Equality looks at the status and the message as well as the kind: server(500, "a") differs both
// from server(500, "b") and from server(501, "a").
TEST(BackendError, Equality) {
    EXPECT_EQ(BackendError::invalidURL(), BackendError::invalidURL());
    EXPECT_EQ(BackendError::server(500, "a"), BackendError::server(500, "a"));
    EXPECT_FALSE(BackendError::server(500, "a") == BackendError::server(500, "b"));
    EXPECT_FALSE(BackendError::server(500, "a") == BackendError::server(501, "a"));
    EXPECT_FALSE(BackendError::invalidURL() == BackendError::invalidResponse());
}
