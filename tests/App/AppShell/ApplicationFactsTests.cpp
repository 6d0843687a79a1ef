/*
 * Checks the facts the in-app report carries: after setApplicationFacts, ReportFacts::current()
 * gives the running update-channel version and, in a git checkout, a build value that git resolves
 * to a commit object. The same version and build must then appear as adjacent lines in the log
 * snapshot.
 */
#include "AppShell/ApplicationFacts.h"
#include "AppShell/UpdateChannel.h"
#include "Reporter/Bravik.h"
#include "Upload/ReportFacts.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

using namespace ostrel;

// The in-app report names the version that the update checker compares, and the commit built
// from, which the source checkout knows.
TEST(ApplicationFacts, TheReportCarriesTheVersionAndTheCommitBuiltFrom) {
    setApplicationFacts();
    const bravik::ReportFacts facts = bravik::ReportFacts::current();
    const std::string version(UpdateChannels::runningVersion());
    EXPECT_EQ(facts.appVersion, version);

    // canonicalPath resolves the "..", so the .git check and `git -C` both see the checkout's real
    // folder.
    const QString source = QDir(QStringLiteral(OSTREL_TESTS_SOURCE_DIR "/..")).canonicalPath();
    if (!QFileInfo::exists(source + QStringLiteral("/.git"))) {
        // Without a .git folder no build can be known, so none is expected and the rest is
        // skipped.
        EXPECT_EQ(facts.build, std::nullopt) << "not built from a git checkout";
        return;
    }
    ASSERT_TRUE(facts.build.has_value());
    QProcess git;
    git.start(QStringLiteral("git"), {QStringLiteral("-C"), source, QStringLiteral("cat-file"),
                                      QStringLiteral("-t"),
                                      QString::fromStdString(*facts.build)});
    ASSERT_TRUE(git.waitForFinished());
    // `cat-file -t` prints the object's type, so "commit" proves the value names a commit in this
    // checkout and not just any string.
    EXPECT_EQ(git.readAllStandardOutput().trimmed(), "commit") << *facts.build;

    const QByteArray snapshot = bravik::Bravik::logSnapshot(3600, 4096, false);
    EXPECT_TRUE(snapshot.contains(
        QByteArray::fromStdString("app_version: " + version + "\nbuild: " + *facts.build + "\n")))
        << snapshot.toStdString();
}
