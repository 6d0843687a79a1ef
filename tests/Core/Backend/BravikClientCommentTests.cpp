/*
 * Tests BravikClient::createComment against the fixture's test backend. Without attachments it
 * posts one JSON object; with attachments it sends one multipart/form-data request, and the test
 * compares its body byte for byte. clientWithBoundary replaces the session's boundary maker so the
 * expected body can be written out in full; without it, each request draws a fresh generated
 * boundary. Files are read before anything is sent, so an unreadable file throws with no request
 * logged. A rejected post reports the backend's status and text and leaves the file as it was.
 */
#include "Backend/BackendError.h"
#include "Core/Backend/ClientFixture.h"
#include "Support/TemporaryDirectory.h"

#include <fstream>
#include <regex>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Opens the file in binary mode, so embedded NUL and CR LF bytes reach disk unchanged, and returns
// the path so it can go straight into an attachment list.
std::filesystem::path writeFile(const std::filesystem::path& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary) << contents;
    return path;
}

// Builds one text field of the expected multipart body: the delimiter line, the
// Content-Disposition header, a blank line, the value and the CRLF that ends the part. For
// example, part("B", "body", "c") gives "--B\r\nContent-Disposition: form-data;
// name=\"body\"\r\n\r\nc\r\n".
std::string part(const std::string& boundary, const std::string& name, const std::string& value) {
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
           value + "\r\n";
}

} // namespace

class BravikClientComments : public ClientTest {
protected:
    // Copies the fixture's client and replaces session.makeMultipartBoundary with a lambda that
    // returns the given string, so every delimiter in the body can be predicted.
    BravikClient clientWithBoundary(std::string boundary) const {
        BravikClient fixed = client();
        fixed.session.makeMultipartBoundary = [boundary] {
            return boundary;
        };
        return fixed;
    }

    TemporaryDirectory folder;
};

TEST_F(BravikClientComments, WithoutFilesTheCommentIsJSON) {
    const auto comment = client().createComment("3F2A9C1E", "Looks fixed.", std::nullopt,
                                                std::nullopt, std::nullopt, {});
    EXPECT_EQ(comment.body, "Looks fixed.");
    EXPECT_TRUE(comment.attachments.empty());
    // The id was passed in upper case, but the comment is stored under the lower-case id. The
    // count of two includes the comment that the fixture already seeds on this bug.
    EXPECT_EQ(backend.storedComments("3f2a9c1e").size(), 2u);
    const auto request = onlyRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/bugs/3f2a9c1e/comments");
    EXPECT_EQ(clientHeaders(request), bearerAndJSON);
    EXPECT_EQ(request.body, "{\"body\":\"Looks fixed.\"}");

    backend.clearRequests();
    // Each optional value that is given becomes its own JSON key, and metadata becomes a nested
    // object. An empty text is still sent as "body": "".
    const auto full =
        client().createComment("3f2a9c1e", "", "agent", BravikClient::TextMap{{"session", "S1"}},
                               "https://git.example.com/notes/pull/7", {});
    EXPECT_EQ(full.authorType, "agent");
    EXPECT_EQ(nlohmann::json::parse(onlyRequest().body),
              (nlohmann::json{{"body", ""},
                              {"author_type", "agent"},
                              {"metadata", {{"session", "S1"}}},
                              {"pr_url", "https://git.example.com/notes/pull/7"}}));
}

TEST_F(BravikClientComments, WithFilesOneMultipartRequestByteForByte) {
    // The explicit length of 30 keeps the embedded NUL byte, which a plain literal would cut off.
    // The text also holds CR LF and a line that looks like a delimiter, and the client must copy
    // all of it verbatim.
    const std::string text("line one\r\n--Boundary-not\0binary", 30);
    const std::string png("\x89PNG\r\n\x1a\n", 8);
    // The file name holds a double quote and a backslash; the filename parameter of
    // Content-Disposition expects them escaped as \" and \\.
    const auto notes = writeFile(folder / "a\"b\\c.txt", text);
    const auto shot = writeFile(folder / "shot.png", png);

    const auto comment = clientWithBoundary("Boundary-TEST")
                             .createComment("3f2a9c1e", "Fixed in 1.2.", "agent",
                                            BravikClient::TextMap{{"run", "7"}},
                                            "https://git.example.com/pull/7", {notes, shot});

    // The text fields come first, in the order body, author_type, metadata, pr_url. One
    // "attachments" part per file follows, in the order the files were given. The closing
    // delimiter adds a trailing "--". Content types follow the extension: .txt becomes text/plain
    // and .png becomes image/png.
    const std::string expected =
        part("Boundary-TEST", "body", "Fixed in 1.2.") +
        part("Boundary-TEST", "author_type", "agent") +
        part("Boundary-TEST", "metadata", "{\"run\":\"7\"}") +
        part("Boundary-TEST", "pr_url", "https://git.example.com/pull/7") +
        "--Boundary-TEST\r\nContent-Disposition: form-data; name=\"attachments\"; "
        "filename=\"a\\\"b\\\\c.txt\"\r\nContent-Type: text/plain\r\n\r\n" +
        text + "\r\n" +
        "--Boundary-TEST\r\nContent-Disposition: form-data; name=\"attachments\"; "
        "filename=\"shot.png\"\r\nContent-Type: image/png\r\n\r\n" +
        png + "\r\n" + "--Boundary-TEST--\r\n";
    const auto request = onlyRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/bugs/3f2a9c1e/comments");
    EXPECT_EQ(request.body, expected);
    // A multipart request carries the boundary in its Content-Type instead of application/json,
    // and the bearer token is still sent.
    EXPECT_EQ(clientHeaders(request),
              (std::map<std::string, std::string>{
                  {"authorization", std::string("Bearer ") + testToken},
                  {"content-type", "multipart/form-data; boundary=Boundary-TEST"}}));

    ASSERT_EQ(comment.attachments.size(), 2u);
    EXPECT_EQ(comment.attachments[0].filename, "a\"b\\c.txt");
    // sizeBytes counts every byte of the file, the NUL included: 30.
    EXPECT_EQ(comment.attachments[0].sizeBytes, 30);
    EXPECT_EQ(comment.attachments[1].contentType, "image/png");
}

TEST_F(BravikClientComments, EmptyTextWithAFileAndNoOptionalValues) {
    const auto file = writeFile(folder / "README", "x");
    // When author, metadata and pr_url are all absent, only the body field comes before the file,
    // even when the body is empty. A name with no extension gets application/octet-stream.
    clientWithBoundary("B").createComment("3f2a9c1e", "", std::nullopt, std::nullopt, std::nullopt,
                                          {file});
    EXPECT_EQ(onlyRequest().body,
              "--B\r\nContent-Disposition: form-data; name=\"body\"\r\n\r\n\r\n"
              "--B\r\nContent-Disposition: form-data; name=\"attachments\"; "
              "filename=\"README\"\r\nContent-Type: application/octet-stream\r\n\r\nx\r\n"
              "--B--\r\n");
}

TEST_F(BravikClientComments, EveryRequestHasItsOwnBoundary) {
    const auto file = writeFile(folder / "log.txt", "log");
    std::vector<std::string> boundaries;
    for (int i = 0; i < 2; ++i) {
        // client() keeps its own boundary maker, so the generated boundaries are what this test
        // inspects.
        client().createComment("3f2a9c1e", "c", std::nullopt, std::nullopt, std::nullopt, {file});
    }
    for (const auto& request : backend.requests()) {
        const std::string contentType = request.header("Content-Type").value_or("");
        const std::string prefix = "multipart/form-data; boundary=";
        ASSERT_EQ(contentType.rfind(prefix, 0), 0u) << contentType;
        const std::string boundary = contentType.substr(prefix.size());
        // The generated boundary is "Boundary-" followed by upper-case hex digits in the
        // 8-4-4-4-12 grouping of a UUID.
        EXPECT_TRUE(std::regex_match(boundary, std::regex("Boundary-[0-9A-F]{8}-[0-9A-F]{4}-"
                                                          "[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
            << boundary;
        // Every delimiter line of the body is made of this request's boundary (which, matched
        // above, holds nothing that a regular expression reads specially).
        const std::string layout = std::regex_replace(request.body, std::regex(boundary), "B");
        EXPECT_EQ(layout, "--B\r\nContent-Disposition: form-data; name=\"body\"\r\n\r\nc\r\n"
                          "--B\r\nContent-Disposition: form-data; name=\"attachments\"; "
                          "filename=\"log.txt\"\r\nContent-Type: text/plain\r\n\r\nlog\r\n"
                          "--B--\r\n");
        boundaries.push_back(boundary);
    }
    ASSERT_EQ(boundaries.size(), 2u);
    // Two requests in a row drew two different boundaries.
    EXPECT_NE(boundaries[0], boundaries[1]);
}

TEST_F(BravikClientComments, AnUnreadableFileSendsNothing) {
    const auto good = writeFile(folder / "good.txt", "fine");
    // A directory named like an image cannot be read as a file, and a missing path cannot be read
    // either. Both must fail with filesystem_error.
    std::filesystem::create_directory(folder / "folder.png");
    for (const auto& bad : {folder / "gone.txt", folder / "folder.png"}) {
        EXPECT_THROW(client().createComment("3f2a9c1e", "c", std::nullopt, std::nullopt,
                                            std::nullopt, {good, bad}),
                     std::filesystem::filesystem_error)
            << bad;
    }
    // The readable file was listed first, yet no request reached the backend. Every file is read
    // before the post is made.
    EXPECT_TRUE(backend.requests().empty());
}

TEST_F(BravikClientComments, ARejectedPostQuotesTheBackendAndKeepsTheFiles) {
    const auto file = writeFile(folder / "big.mov", std::string(4096, 'v'));
    // The comments route answers 413 with a plain-text reason.
    backend.scriptResponses("POST /v1/bugs/{id}/comments",
                            {{413, "Payload too large", "text/plain", {}}});
    try {
        client().createComment("3f2a9c1e", "c", std::nullopt, std::nullopt, std::nullopt, {file});
        ADD_FAILURE() << "no error";
    } catch (const BackendError& error) {
        // The backend's text body is quoted after the status.
        EXPECT_STREQ(error.what(), "The backend returned HTTP 413: Payload too large");
    }
    // The file keeps its 4096 bytes, and the failed post was sent exactly once, without a retry.
    EXPECT_EQ(std::filesystem::file_size(file), 4096u);
    EXPECT_EQ(backend.requests().size(), 1u);
}
