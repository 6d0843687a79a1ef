#include "App/Support/AppTest.h"
#include "AppShell/SecondStart.h"
#include "Runtime/Dialogs.h"
#include "Runtime/InstanceActivation.h"
#include "Support/GitSandbox.h"
#include "Support/TemporaryDirectory.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <future>
#include <sstream>
#include <sys/stat.h>

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

// The request runs on a thread of its own, as in another process: it blocks, and the server
// answers from this thread's event loop.
std::future<bool> requestAside(const std::filesystem::path& data) {
    return std::async(std::launch::async, [data] { return InstanceActivation::request(data, 5s); });
}

bool settle(std::future<bool>& answer) {
    return eventually([&] { return answer.wait_for(0s) == std::future_status::ready; });
}

} // namespace

TEST(InstanceActivation, TheRunningInstanceAnswersAndIsAskedToComeForward) {
    TemporaryDirectory data;
    // Left by an instance that ended: the next one listens all the same.
    writeFile(data / InstanceActivation::socketName, "");
    InstanceActivationServer server(data.path());
    ASSERT_TRUE(server.isListening()) << server.error();
    struct stat status {};
    ASSERT_EQ(::stat((data / InstanceActivation::socketName).c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 0077, 0U) << "the user's alone";

    int asked = 0;
    QObject::connect(&server, &InstanceActivationServer::activationRequested, [&] { ++asked; });
    for (int round = 1; round <= 2; ++round) {
        std::future<bool> answer = requestAside(data.path());
        ASSERT_TRUE(settle(answer));
        EXPECT_TRUE(answer.get());
        EXPECT_TRUE(eventually([&] { return asked == round; }));
    }
}

TEST(InstanceActivation, NothingListeningOrAStrangerIsNoAnswer) {
    TemporaryDirectory data;
    EXPECT_FALSE(InstanceActivation::request(data.path(), 200ms)) << "no socket";

    // A socket whose owner reads nothing and never answers.
    QLocalServer silent;
    ASSERT_TRUE(silent.listen(QString::fromStdString((data / InstanceActivation::socketName).string())));
    EXPECT_FALSE(InstanceActivation::request(data.path(), 200ms));

    // A stranger's line is not a request: the server hangs up without asking.
    silent.close();
    InstanceActivationServer server(data.path());
    ASSERT_TRUE(server.isListening()) << server.error();
    int asked = 0;
    QObject::connect(&server, &InstanceActivationServer::activationRequested, [&] { ++asked; });
    QLocalSocket stranger;
    stranger.connectToServer(QString::fromStdString((data / InstanceActivation::socketName).string()));
    ASSERT_TRUE(stranger.waitForConnected(5000));
    stranger.write("hello\n");
    EXPECT_TRUE(eventually([&] { return stranger.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(asked, 0);
}

TEST(SecondStart, SaysSoAndShowsTheMessageOnlyWhenNobodyAnswers) {
    TemporaryDirectory data;
    Dialogs::reset();
    Dialogs::queueButtonAnswer(QStringLiteral("OK"));
    std::ostringstream unanswered;
    EXPECT_EQ(announceSecondStart(data.path(), 200ms, unanswered), 0);
    EXPECT_EQ(unanswered.str(), "Bravik Ostrel is already running.\n");
    ASSERT_EQ(Dialogs::asked().size(), 1U);
    EXPECT_EQ(Dialogs::asked()[0].text, "Bravik Ostrel is already running.");

    Dialogs::reset();
    InstanceActivationServer server(data.path());
    ASSERT_TRUE(server.isListening()) << server.error();
    std::ostringstream answered;
    auto status = std::async(std::launch::async,
                             [&] { return announceSecondStart(data.path(), 5s, answered); });
    EXPECT_TRUE(eventually([&] { return status.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(status.get(), 0);
    EXPECT_EQ(answered.str(), "Bravik Ostrel is already running.\n");
    EXPECT_TRUE(Dialogs::asked().empty()) << "no message box";
}
