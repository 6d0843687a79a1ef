/*
 * Tests BugReportForm's rules for the title and the attachment list, what send() hands to the
 * submitter, and the labels AttachmentLabels makes for attached files. The fixture installs a
 * submitter that records each call in handed, so a test can check both send()'s result and what
 * was passed on. Files are made in a temporary folder, and attachments are compared by their names
 * after the last slash.
 */
#include "BugReport/Support/ReportTestSupport.h"
#include "Form/AttachmentLabels.h"
#include "Form/BugReportForm.h"
#include "Support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace bravik;
using namespace bravik::testing;
using ostrel::testing::TemporaryDirectory;

namespace {

// One call to the submitter, with its arguments.
struct Handed {
    QString title;
    QString description;
    bool includeLogs = false;
    std::vector<AttachmentData> attachments;
    Metadata metadata;
};

class FormTest : public ::testing::Test {
protected:
    FormTest() {
        form.setSubmitter([this](const QString& title, const QString& description, bool includeLogs,
                                 std::vector<AttachmentData> attachments, Metadata metadata) {
            handed.push_back(
                {title, description, includeLogs, std::move(attachments), std::move(metadata)});
        });
    }

    // A file of the size in the test's folder; its path.
    QString file(const std::string& name, std::uintmax_t size = 3) {
        makeFile(folder / name, size);
        return path(name);
    }
    QString path(const std::string& name) const {
        return QString::fromStdString((folder / name).string());
    }
    QStringList names() const { return namesIn(form); }
    // Keeps only what follows the last '/', so names compare without the temporary folder's path.
    static QStringList namesIn(const BugReportForm& shown) {
        QStringList found;
        for (const QString& attached : shown.attachments()) {
            found.append(attached.mid(attached.lastIndexOf('/') + 1));
        }
        return found;
    }

    TemporaryDirectory folder;
    BugReportForm form;
    std::vector<Handed> handed;
};

} // namespace

TEST_F(FormTest, SendNeedsATitleBeyondWhiteSpaceAndLineBreaks) {
    // Blank means only spaces, tabs, line breaks or a no-break space (U+00A0); one visible
    // character anywhere is enough.
    const struct {
        const char* title;
        bool canSend;
    } cases[] = {
        {"", false},       {"   ", false}, {"\t \t", false},    {" \n ", false},   {"\r\n", false},
        {"\u00A0", false}, {"a", true},    {"  crash  ", true}, {"\ncrash", true},
    };
    for (const auto& c : cases) {
        form.setTitle(QString::fromUtf8(c.title));
        EXPECT_EQ(form.canSend(), c.canSend) << c.title;
        // send agrees with canSend and, when it refuses, does not call the submitter.
        EXPECT_EQ(form.send(), c.canSend) << c.title;
    }
    // The three titles that hold a letter went through.
    EXPECT_EQ(handed.size(), 3u); // nothing was handed over for a blank title
}

TEST_F(FormTest, SendHandsOverTheTrimmedTitleTheDescriptionAsTypedAndTheFiles) {
    writeFile(folder / "Shot.PNG", "png bytes");
    writeFile(folder / "notes", "plain");
    writeFile(folder / "gone.log", "x");
    form.importFiles({path("Shot.PNG"), path("notes"), path("gone.log")});
    std::filesystem::remove(folder / "gone.log"); // read at send: left out without a word
    form.setTitle("  Crash on save \n");
    form.setDescription("  ");

    ASSERT_TRUE(form.send());
    ASSERT_EQ(handed.size(), 1u);
    // The title loses its outer spaces and line break; the description keeps its two spaces.
    EXPECT_EQ(handed[0].title, "Crash on save");
    EXPECT_EQ(handed[0].description, "  ");
    // Logs are included unless the form was told otherwise, and no metadata was set.
    EXPECT_TRUE(handed[0].includeLogs);
    EXPECT_TRUE(handed[0].metadata.empty());
    ASSERT_EQ(handed[0].attachments.size(), 2u);
    EXPECT_EQ(handed[0].attachments[0].filename, "Shot.PNG");
    // The content type follows the extension whatever its case; a file without one is
    // octet-stream.
    EXPECT_EQ(handed[0].attachments[0].contentType, "image/png");
    EXPECT_EQ(handed[0].attachments[0].bytes, "png bytes");
    EXPECT_EQ(handed[0].attachments[1].filename, "notes");
    EXPECT_EQ(handed[0].attachments[1].contentType, "application/octet-stream");
}

TEST_F(FormTest, ImportRules) {
    // With 9 attached, only one of three fits and the rest are refused with the count message. The
    // size limit is 52,428,800 bytes (50 × 1024 × 1024): that size passes, one byte more is
    // refused, and a refused file does not stop the ones after it.
    const struct {
        const char* what;
        int alreadyAttached;
        std::vector<std::pair<std::string, std::uintmax_t>> chosen;
        QStringList added;
        std::optional<QString> error;
    } cases[] = {
        {"three more for nine",
         9,
         {{"a", 1}, {"b", 1}, {"c", 1}},
         {"a"},
         "Maximum of 10 attachments."},
        {"exactly the limit", 0, {{"limit.mov", 52'428'800}}, {"limit.mov"}, std::nullopt},
        {"one byte over", 0, {{"over.mov", 52'428'801}}, {}, "over.mov exceeds the 50 MB limit."},
        {"an oversized file, then a small one",
         0,
         {{"big.mov", 52'428'801}, {"small.txt", 4}},
         {"small.txt"},
         "big.mov exceeds the 50 MB limit."},
        {"an empty file", 0, {{"empty.txt", 0}}, {"empty.txt"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh form for each case, so no attachments or errors carry over; the files all go
        // into the shared folder.
        BugReportForm fresh;
        QStringList before;
        for (int index = 0; index < c.alreadyAttached; ++index) {
            before.append(file("before-" + std::to_string(index)));
        }
        fresh.importFiles(before);
        QStringList chosen;
        for (const auto& [name, size] : c.chosen) {
            chosen.append(file(name, size));
        }
        fresh.importFiles(chosen);
        // Only the names after those already attached are checked.
        EXPECT_EQ(namesIn(fresh).mid(c.alreadyAttached), c.added);
        EXPECT_EQ(fresh.attachmentError(), c.error);
    }
}

TEST_F(FormTest, TenFilesAreTheMost) {
    QStringList ten;
    for (int index = 0; index < 10; ++index) {
        // A character, not a text, in front: GCC 12 warns falsely (-Wrestrict) on the latter.
        ten.append(file('f' + std::to_string(index)));
    }
    form.importFiles(ten);
    EXPECT_EQ(form.attachments(), ten);
    // At ten no more files can be added, yet reaching the limit is no error.
    EXPECT_FALSE(form.canAddFiles());
    EXPECT_FALSE(form.attachmentError());
}

TEST_F(FormTest, ADuplicateIsSkippedSilentlyAndARemovedFileComesBackLast) {
    const QString a = file("a.txt");
    const QString b = file("b.txt");
    // The second a is dropped without an error.
    form.importFiles({a, b, a});
    EXPECT_EQ(names(), (QStringList{"a.txt", "b.txt"}));
    EXPECT_FALSE(form.attachmentError());

    // An oversized file sets the error message that the next steps follow.
    form.importFiles({file("big.mov", 52'428'801)});
    ASSERT_TRUE(form.attachmentError());
    form.removeAttachment(a);
    EXPECT_EQ(names(), QStringList{"b.txt"});
    EXPECT_TRUE(form.attachmentError()); // removing leaves the message
    form.importFiles({a});
    // Added again after removal, a goes to the end.
    EXPECT_EQ(names(), (QStringList{"b.txt", "a.txt"}));
    EXPECT_FALSE(form.attachmentError()); // a new import clears it
}

// Reading a FIFO (or a device) would block the GUI thread for good: only regular files are
// taken. A file whose size cannot be read is taken, and left out at send if still unreadable.
TEST_F(FormTest, OnlyRegularFiles) {
    const std::string fifo = (folder / "pipe").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The FIFO and /dev/zero are refused, while missing.txt, whose size cannot be read, is taken.
    // The message names the last refused file by its name alone.
    form.importFiles({path("pipe"), "/dev/zero", path("missing.txt")});
    EXPECT_EQ(names(), QStringList{"missing.txt"});
    EXPECT_EQ(form.attachmentError(), "zero is not a regular file.");

    form.importFiles({path("pipe")});
    EXPECT_EQ(form.attachmentError(), "pipe is not a regular file.");

    // A regular file that became a FIFO after it was chosen is left out at send.
    const QString swapped = file("swapped.log");
    form.importFiles({swapped});
    std::filesystem::remove(folder / "swapped.log");
    // Same path, now a FIFO: it is left out at send.
    ASSERT_EQ(mkfifo((folder / "swapped.log").c_str(), 0600), 0);
    form.setTitle("Crash");
    ASSERT_TRUE(form.send());
    // Send still succeeds, without the file.
    EXPECT_TRUE(handed.at(0).attachments.empty());
}

TEST(AttachmentLabels, IconByExtension) {
    // Only the last extension counts, and case is ignored. logs.tar.gz, names without an extension
    // and a file inside a folder named like an image all get the plain doc icon.
    const struct {
        const char* name;
        const char* icon;
    } cases[] = {
        {"shot.JPG", "photo"},   {"a.png", "photo"},     {"a.heic", "photo"},
        {"clip.M4V", "video"},   {"clip.mov", "video"},  {"spec.pdf", "doc.richtext"},
        {"app.log", "doc.text"}, {"a.json", "doc.text"}, {"a.TXT", "doc.text"},
        {"logs.tar.gz", "doc"},  {"Makefile", "doc"},    {"/tmp/dir.png/file", "doc"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AttachmentLabels::iconName(c.name), c.icon) << c.name;
    }
}

TEST(AttachmentLabels, SizesAsAFileManagerShowsThem) {
    // Units step by 1000, and KB are whole: 1500 rounds to 2 KB and 999,499 to 999 KB, while
    // 999,500 would round to 1000 KB and shows as 1 MB. Larger units keep a few digits with
    // trailing zeros dropped: 52.4 MB, 5 MB, 1.25 GB.
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {
        {0, "Zero KB"},      {1, "1 byte"},
        {999, "999 bytes"},  {1000, "1 KB"},
        {1500, "2 KB"},      {999'499, "999 KB"},
        {999'500, "1 MB"},   {52'428'800, "52.4 MB"},
        {5'000'000, "5 MB"}, {1'250'000'000, "1.25 GB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AttachmentLabels::fileSizeText(c.bytes), c.text) << c.bytes;
    }
}
