/*
 * Data shared by the backend tests: a token, the seeded bug's id and the 8-character prefix tests
 * address it by, a small PNG given both as raw bytes and as the base64 text a log should show, the
 * seed JSON, a bearer header and a multipart comment builder. The PNG string is built with an
 * explicit length of 70 because it holds NULs, which would end a plain C-string constructor early.
 * The seed's bug, app and comment ids refer to one another, so tests can fetch the seeded bug by
 * its short id and expect exactly one comment.
 */
#pragma once

#include "Backend/MultipartFormBody.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <string>

namespace ostrel::testing {

// The seed's "token", so only requests carrying bearer() are authorized.
inline constexpr const char* backendToken = "backend-test-token";
inline constexpr const char* seededBugID = "0a1b2c3d-0000-4000-8000-000000000001";
// These are the first 8 characters of seededBugID, the form the API paths take.
inline constexpr const char* seededShortID = "0a1b2c3d";

// A 1 x 1 PNG: bytes that are not UTF-8 (0x89 first, NULs inside), and their base64.
inline const std::string pngBytes(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00"
    "\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\xda\x63"
    "\x64\x60\xf8\x5f\x0f\x00\x02\x87\x01\x80\xeb\x47\xba\x92\x00\x00\x00\x00\x49\x45\x4e\x44"
    "\xae\x42\x60\x82",
    70);
// This must stay the base64 of pngBytes, because the program tests compare the logged part with
// it.
inline constexpr const char* pngBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42m"
    "NkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

// One app and one bug with one comment, behind a token.
inline nlohmann::json backendSeed() {
    // The bug's comment_count of 1 and attachment_count of 0 match its one comment without
    // attachments, and its app_id, bundle_id and app_name repeat the one app's fields.
    return {{"token", backendToken},
            {"apps",
             {{{"id", "9B2D7F10-3C4E-4A5B-8C6D-7E8F9A0B1C2D"},
               {"bundle_id", "com.example.notes"},
               {"name", "Notes"}}}},
            {"bugs",
             {{{"id", seededBugID},
               {"title", "Crash on save"},
               {"metadata", nullptr},
               {"status", "open"},
               {"occurred_at", "2026-03-01T10:00:00Z"},
               {"created_at", "2026-03-01T10:00:00Z"},
               {"updated_at", "2026-03-01T10:00:00Z"},
               {"attachment_count", 0},
               {"comment_count", 1},
               {"app_id", "9B2D7F10-3C4E-4A5B-8C6D-7E8F9A0B1C2D"},
               {"bundle_id", "com.example.notes"},
               {"app_name", "Notes"},
               {"comments",
                {{{"id", "11111111-2222-4333-8444-555555555555"},
                  {"bug_id", seededBugID},
                  {"body", "Seen it."},
                  {"created_at", "2026-03-01T10:00:00Z"},
                  {"updated_at", "2026-03-01T10:00:00Z"},
                  {"attachments", nlohmann::json::array()}}}}}}}};
}

inline httplib::Headers bearer() {
    return {{"Authorization", std::string("Bearer ") + backendToken}};
}

// A multipart comment: the text, a metadata part holding `metadata` as it stands, and the
// PNG as a file.
inline MultipartFormBody commentWithPNG(const std::string& text, const std::string& metadata) {
    // Tests that send the finished body themselves write this boundary into the content type by
    // hand, so the two must match.
    MultipartFormBody body("Boundary-TEST");
    body.addText("body", text);
    body.addText("metadata", metadata);
    // This is the third part, index 2, after "body" and "metadata".
    body.addFile("attachments", "shot.png", "image/png", pngBytes);
    return body;
}

} // namespace ostrel::testing
