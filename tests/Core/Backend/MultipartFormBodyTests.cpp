/*
 * Checks filename escaping and extension-based media types used when building multipart form
 * bodies.
 */
#include "Backend/MediaTypes.h"
#include "Backend/MultipartFormBody.h"

#include <gtest/gtest.h>

using namespace ostrel;

TEST(MultipartFormBody, EscapesFilenames) {
    // Quotes and backslashes each gain a backslash, CR and LF are dropped rather than escaped, and
    // non-ASCII letters pass through unchanged.
    EXPECT_EQ(MultipartFormBody::escapedFilename("a\"b\\c.txt"), "a\\\"b\\\\c.txt");
    EXPECT_EQ(MultipartFormBody::escapedFilename("line\r\nbreak.txt"), "linebreak.txt");
    EXPECT_EQ(MultipartFormBody::escapedFilename("Bildschirmfoto ä.png"), "Bildschirmfoto ä.png");
}

// Case is ignored and only the last dot counts. No extension, an unknown one, or nothing after a
// trailing dot all fall back to application/octet-stream.
TEST(MultipartFormBody, MediaTypeFromExtension) {
    const struct {
        const char* filename;
        const char* type;
    } cases[] = {
        {"shot.png", "image/png"},
        {"SHOT.PNG", "image/png"},
        {"notes.txt", "text/plain"},
        {"app.log", "text/plain"},
        {"a.b.json", "application/json"},
        {"Makefile", "application/octet-stream"},
        {"archive.xyz", "application/octet-stream"},
        {"trailing.", "application/octet-stream"},
        {"clip.mov", "video/quicktime"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mediaTypeForFilename(c.filename), c.type) << c.filename;
    }
}
