/*
 * Checks the single-instance handshake, in which a second start asks the running instance, through
 * a local socket in the abstract namespace, to come forward. The socket name is made from the user
 * id and the data folder. InstanceActivationServer listens on it and emits activationRequested for
 * a valid request, while InstanceActivation::request blocks until an answer or its time-out.
 * announceSecondStart ties these together: it prints a notice and shows a message box only when no
 * instance answers.
 */
#include "App/Support/AppTest.h"
#include "AppShell/SecondStart.h"
#include "Runtime/Dialogs.h"
#include "Runtime/InstanceActivation.h"
#include "Support/TemporaryDirectory.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <cstring>
#include <future>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

// The request runs on a thread of its own, as in another process: it blocks, and the server
// answers from this thread's event loop.
std::future<bool> requestAside(const std::filesystem::path& data) {
    // The path is captured by value, so the thread keeps its own copy of the folder.
    return std::async(std::launch::async, [data] { return InstanceActivation::request(data, 5s); });
}

bool settle(std::future<bool>& answer) {
    // Polls the future with a zero wait and is true once the request has returned.
    return eventually([&] { return answer.wait_for(0s) == std::future_status::ready; });
}

} // namespace

TEST(InstanceActivation, TheSocketIsNamedAfterTheUserAndTheDataFolderWhateverItsLength) {
    TemporaryDirectory folder;
    const std::filesystem::path data = folder / "data";
    std::filesystem::create_directories(data);
    std::filesystem::create_directory_symlink(data, folder / "link");
    const std::string name = InstanceActivation::socketName(data);
    EXPECT_TRUE(name.starts_with("BravikOstrel-" + std::to_string(::geteuid()) + "-")) << name;
    // One folder however it is spelled, and one name for each folder.
    EXPECT_EQ(InstanceActivation::socketName(data / "."), name);
    EXPECT_EQ(InstanceActivation::socketName(folder / "link"), name);
    EXPECT_NE(InstanceActivation::socketName(folder.path()), name);

    const std::filesystem::path deep = folder / std::string(200, 'd');
    std::filesystem::create_directories(deep);
    // A 200-character folder name gives a name of the same length, so the folder part has a fixed
    // size and the server can still listen on it.
    EXPECT_EQ(InstanceActivation::socketName(deep).size(), name.size());
    InstanceActivationServer server(deep);
    EXPECT_TRUE(server.isListening()) << server.error();
}

TEST(InstanceActivation, TheRunningInstanceAnswersAndIsAskedToComeForward) {
    TemporaryDirectory data;
    InstanceActivationServer server(data.path());
    ASSERT_TRUE(server.isListening()) << server.error();
    // A name in the abstract namespace leaves no socket file in the data folder.
    EXPECT_TRUE(std::filesystem::is_empty(data.path())) << "no file in the data folder";

    int asked = 0;
    QObject::connect(&server, &InstanceActivationServer::activationRequested, [&] { ++asked; });
    // Two rounds show that the server keeps answering after the first request.
    for (int round = 1; round <= 2; ++round) {
        std::future<bool> answer = requestAside(data.path());
        ASSERT_TRUE(settle(answer));
        EXPECT_TRUE(answer.get());
        EXPECT_TRUE(eventually([&] { return asked == round; }));
    }
}

TEST(InstanceActivation, NothingListeningOrAStrangerIsNoAnswer) {
    TemporaryDirectory data;
    // With nothing listening, the request fails within its 200 ms.
    EXPECT_FALSE(InstanceActivation::request(data.path(), 200ms)) << "no socket";

    // A socket whose owner reads nothing and never answers.
    const QString name = QString::fromStdString(InstanceActivation::socketName(data.path()));
    QLocalServer silent;
    // The same namespace as the real server, so the request reaches this silent one.
    silent.setSocketOptions(QLocalServer::AbstractNamespaceOption);
    ASSERT_TRUE(silent.listen(name));
    // It accepts but never answers, so the request fails at its time-out.
    EXPECT_FALSE(InstanceActivation::request(data.path(), 200ms));

    // A stranger's line is not a request: the server hangs up without asking.
    silent.close();
    InstanceActivationServer server(data.path());
    ASSERT_TRUE(server.isListening()) << server.error();
    int asked = 0;
    QObject::connect(&server, &InstanceActivationServer::activationRequested, [&] { ++asked; });
    QLocalSocket stranger;
    stranger.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    stranger.connectToServer(name);
    ASSERT_TRUE(stranger.waitForConnected(5000));
    // This is not a request line, so the server disconnects and emits nothing.
    stranger.write("hello\n");
    EXPECT_TRUE(eventually([&] { return stranger.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(asked, 0);
}

// Anyone may connect to a name in the abstract namespace: a request of another user is hung up
// on unread.
TEST(InstanceActivation, AnotherUsersRequestIsNotAnswered) {
    // Changing the user id in the child needs root.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can ask as another user";
    }
    TemporaryDirectory data;
    InstanceActivationServer server(data.path());
    ASSERT_TRUE(server.isListening()) << server.error();
    int asked = 0;
    QObject::connect(&server, &InstanceActivationServer::activationRequested, [&] { ++asked; });

    const std::string name = InstanceActivation::socketName(data.path());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path[0] stays zero from value-initialisation, which marks an abstract name; the name
    // follows it with no terminator.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    // The length covers the header, the leading zero byte and the name, nothing more.
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    // The child makes only system calls: status 0 when the server hung up without an answer.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // Exit status 2 sets a failure to switch user, connect or send apart from the outcome
        // being tested.
        if (::setuid(65534) != 0 ||
            ::connect(socket, reinterpret_cast<const sockaddr*>(&address), size) != 0 ||
            ::write(socket, "activate\n", 9) != 9) {
            ::_exit(2);
        }
        char answer[8];
        // A hang-up over an unread request reads as a reset.
        ::_exit(::read(socket, answer, sizeof answer) <= 0 ? 0 : 1);
    }
    int status = -1;
    // WNOHANG lets eventually poll for the child's end without blocking.
    EXPECT_TRUE(eventually([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(asked, 0);
}

TEST(SecondStart, SaysSoAndShowsTheMessageOnlyWhenNobodyAnswers) {
    TemporaryDirectory data;
    Dialogs::reset();
    Dialogs::queueButtonAnswer(QStringLiteral("OK"));
    std::ostringstream unanswered;
    // Nobody answers within 200 ms: status 0, the notice printed, and one message box, closed by
    // the queued OK.
    EXPECT_EQ(announceSecondStart(data.path(), 200ms, unanswered), 0);
    EXPECT_EQ(unanswered.str(), "Bravik Ostrel is already running.\n");
    ASSERT_EQ(Dialogs::asked().size(), 1U);
    EXPECT_EQ(Dialogs::asked()[0].text, "Bravik Ostrel is already running.");

    Dialogs::reset();
    InstanceActivationServer server(data.path());
    ASSERT_TRUE(server.isListening()) << server.error();
    std::ostringstream answered;
    // Run on another thread because announceSecondStart blocks while the server answers from this
    // thread.
    auto status = std::async(std::launch::async,
                             [&] { return announceSecondStart(data.path(), 5s, answered); });
    EXPECT_TRUE(eventually([&] { return status.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(status.get(), 0);
    EXPECT_EQ(answered.str(), "Bravik Ostrel is already running.\n");
    // When an instance answers, the notice is still printed but no message box is shown.
    EXPECT_TRUE(Dialogs::asked().empty()) << "no message box";
}
