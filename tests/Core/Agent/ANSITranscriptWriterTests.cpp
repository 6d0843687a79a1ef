/*
 * Tests ANSITranscriptWriter, which appends each chunk raw to one file and as plain text to
 * another. The cases cover creating folders and setting the file mode on first append, and
 * appending to files an earlier writer left. They also check that nothing is written when the
 * plain file cannot be opened, and that chunks stay whole when two threads append at once.
 */
#include "Agent/ANSITranscriptWriter.h"
#include "Support/TemporaryDirectory.h"
#include "Support/TestAgent.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using namespace ostrel;
using ostrel::testing::readFile;
using ostrel::testing::TemporaryDirectory;

TEST(ANSITranscriptWriter, WritesRawAndPlainIntoNewFolders) {
    TemporaryDirectory folder;
    const auto ansi = folder / "a/b/transcript.ansi";
    const auto text = folder / "c/transcript.txt";
    {
        ANSITranscriptWriter writer(ansi.string(), text.string());
        // The cut escape sequence is dropped from the plain file straight away, so it reads abc,
        // while the raw file keeps every byte.
        writer.append({"abc\x1b[3"});
        EXPECT_EQ(readFile(text), "abc");
        // Chunks appended together read as each appended alone.
        writer.append({"1mdef\xE2\x80", "", "\xBA\xFF\r\n"});
    }
    EXPECT_EQ(readFile(ansi), "abc\x1b[31mdef\xE2\x80\xBA\xFF\r\n");
    // The split character gives one replacement for its head and one for its tail, and the stray
    // byte gives a third. CRLF becomes two line feeds.
    EXPECT_EQ(readFile(text), "abc1mdef\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\n\n");
    struct stat status {};
    ASSERT_EQ(::stat(ansi.c_str(), &status), 0);
    // The raw transcript is created readable and writable by its owner only.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // A second writer on the same paths appends after what the first left instead of truncating
    // it.
    ANSITranscriptWriter second(ansi.string(), text.string());
    second.append({"\x1b[0mmore"});
    EXPECT_EQ(readFile(ansi), "abc\x1b[31mdef\xE2\x80\xBA\xFF\r\n\x1b[0mmore");
    EXPECT_TRUE(readFile(text).ends_with("\n\nmore"));
}

TEST(ANSITranscriptWriter, WriterThatNeverAppendedTouchesNothing) {
    TemporaryDirectory folder;
    { ANSITranscriptWriter writer((folder / "x/t.ansi").string(), (folder / "x/t.txt").string()); }
    EXPECT_FALSE(std::filesystem::exists(folder / "x"));
}

TEST(ANSITranscriptWriter, UnopenablePlainTranscriptWritesNeitherFile) {
    TemporaryDirectory folder;
    std::filesystem::create_directories(folder / "blocked");
    const auto blocker = folder / "file";
    std::ofstream(blocker) << "x";
    // The plain path lies under a regular file, so it cannot be opened. Both appends throw, and
    // the raw file holds nothing after either.
    ANSITranscriptWriter writer((folder / "t.ansi").string(), (blocker / "t.txt").string());
    EXPECT_THROW(writer.append({"lost"}), std::exception);
    EXPECT_EQ(readFile(folder / "t.ansi"), "");
    EXPECT_THROW(writer.append({"again"}), std::exception);
    EXPECT_EQ(readFile(folder / "t.ansi"), "");
}

TEST(ANSITranscriptWriter, ChunksFromTwoThreadsStayWholeAndInTheSameOrder) {
    TemporaryDirectory folder;
    ANSITranscriptWriter writer((folder / "t.ansi").string(), (folder / "t.txt").string());
    const std::string a(5000, 'a');
    const std::string b(5000, 'b');
    constexpr int rounds = 200;
    // Each thread appends 200 lines of 5000 characters. Every 5001-byte slot of the raw file must
    // be one whole line.
    std::thread first([&] {
        for (int i = 0; i < rounds; ++i) {
            writer.append({a + "\n"});
        }
    });
    std::thread second([&] {
        for (int i = 0; i < rounds; ++i) {
            writer.append({b + "\n"});
        }
    });
    first.join();
    second.join();
    const std::string raw = readFile(folder / "t.ansi");
    EXPECT_EQ(raw.size(), 2u * rounds * (a.size() + 1));
    for (std::size_t at = 0; at < raw.size(); at += a.size() + 1) {
        const std::string chunk = raw.substr(at, a.size() + 1);
        EXPECT_TRUE(chunk == a + "\n" || chunk == b + "\n") << at;
    }
    // The plain file must equal the raw one, which shows both files received the chunks in the
    // same order.
    EXPECT_EQ(readFile(folder / "t.txt"), raw); // plain ASCII: the same text, the same order
}
