#include "BugReport/Support/ReportTestSupport.h"
#include "Log/LogMasking.h"
#include "Log/LogRing.h"
#include "Reporter/Bravik.h"
#include "Reporter/BravikError.h"
#include "test_backend/TestBackend.h"

#include <QThread>
#include <QThreadPool>
#include <future>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <sstream>

using namespace bravik;
using namespace bravik::testing;
using ostrel::testing::TestBackend;

namespace {

constexpr const char* reportKey = "rk-facade-key";

// The errors a configuration's callback got, and whether each came on the GUI thread.
struct ErrorInbox {
    std::vector<std::string> texts;
    bool allOnGUIThread = true;

    std::function<void(const std::exception&)> callback() {
        return [this](const std::exception& error) {
            texts.emplace_back(error.what());
            allOnGUIThread = allOnGUIThread && QThread::currentThread() == qApp->thread();
        };
    }
};

// What the process logs through spdlog's default logger while it lives.
class LogCapture {
public:
    LogCapture() : previous_(spdlog::default_logger()) {
        auto logger = std::make_shared<spdlog::logger>(
            "app", std::make_shared<spdlog::sinks::ostream_sink_mt>(lines_));
        logger->set_pattern("%v");
        spdlog::set_default_logger(logger);
    }
    ~LogCapture() { spdlog::set_default_logger(previous_); }
    std::string text() const { return lines_.str(); }

private:
    std::shared_ptr<spdlog::logger> previous_;
    std::ostringstream lines_;
};

// Lets every background submission end and its callbacks run.
void settle() {
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

class ReporterTest : public ::testing::Test {
protected:
    void SetUp() override {
        backend.seed(seedWithReportKey(reportKey));
        backend.start();
    }
    void TearDown() override {
        settle();
        Bravik::shared().configure({}); // the next test in this process starts unconfigured
    }

    Configuration configuration() const {
        return {.endpoint = QUrl(QString::fromStdString(backend.baseURL())),
                .apiKey = QString::fromLatin1(reportKey)};
    }

    TestBackend backend;
};

} // namespace

// There is no built-in backend: unconfigured, a report goes nowhere and says so.
TEST_F(ReporterTest, UnconfiguredNothingIsSent) {
    Bravik& reporter = Bravik::shared();
    reporter.configure({});
    const Configuration current = reporter.currentConfiguration();
    EXPECT_TRUE(current.endpoint.isEmpty());
    EXPECT_EQ(current.logLookback, 3600);
    EXPECT_EQ(current.maxLogBytes, 4194304);
    try {
        reporter.submit("Crash", "", true, {}, {});
        ADD_FAILURE() << "a report was sent without an endpoint";
    } catch (const BravikError& error) {
        EXPECT_EQ(error.kind(), BravikError::Kind::missingEndpoint);
    }

    const LogCapture log;
    reporter.submitInBackground("Crash", "", true, {}, {});
    settle();
    EXPECT_EQ(log.text(), "[Bravik] background submit failed: missingEndpoint\n");
    EXPECT_TRUE(backend.requests().empty());
}

TEST_F(ReporterTest, AnAwaitedReportCarriesTheMaskedLog) {
    Bravik::shared().configure(configuration());
    EXPECT_TRUE(Bravik::shared().isConfigured());
    const std::string message = std::string("sent x-api-key ") + reportKey;
    const spdlog::details::log_msg entry(spdlog::source_loc{}, "ui", spdlog::level::warn, message);
    LogRing::shared()->log(entry);

    const SubmissionResult result = Bravik::shared().submit(
        "  Crash  ", "", true, {{"a.txt", "text/plain", "hello"}}, {{"screen", "main"}});

    const auto stored = backend.state().at("bugs").at(0);
    EXPECT_EQ(result.id.toStdString(), stored.at("id"));
    EXPECT_EQ(stored.at("title"), "  Crash  "); // an awaited report goes as given
    EXPECT_EQ(stored.at("metadata").at("screen"), "main");
    EXPECT_EQ(stored.at("attachment_count"), 1);
    const std::string logs = uploadedLog(backend, stored.at("id"));
    EXPECT_EQ(logs.rfind("=== Bravik report ===\n", 0), 0u) << logs;
    EXPECT_NE(logs.find("[NOTICE] "), std::string::npos) << logs;
    EXPECT_NE(logs.find(":ui sent x-api-key <redacted>\n"), std::string::npos) << logs;
    EXPECT_EQ(logs.find(reportKey), std::string::npos);
}

// Whether the log masks the text where it stands as a word.
bool isMasked(const QString& secret) {
    return LogMasking::masked("with " + secret.toStdString() + ".") == "with <redacted>.";
}

// Only the key that reports carry is masked: a changed configuration's old key is not, nor the
// key of one that the upload refuses before sending. The admin token stays masked throughout.
TEST_F(ReporterTest, OnlyTheKeyOfTheConfigurationInUseIsMasked) {
    LogMasking::registerSecret("admin-t0ken-1");
    Configuration first = configuration();
    first.apiKey = QStringLiteral("k7");
    Bravik::shared().configure(first);
    EXPECT_TRUE(isMasked("k7"));

    Configuration second = configuration();
    second.apiKey = QStringLiteral("second-key-2");
    Bravik::shared().configure(second);
    EXPECT_FALSE(isMasked("k7"));
    EXPECT_TRUE(isMasked("second-key-2"));
    Bravik::shared().configure(second);
    EXPECT_TRUE(isMasked("second-key-2"));

    const struct {
        const char* what;
        Configuration configuration;
    } refused[] = {
        {"no endpoint", {.apiKey = QStringLiteral("refused-1")}},
        {"an endpoint without TLS off this computer",
         {.endpoint = QUrl("http://bugs.example.com"), .apiKey = QStringLiteral("refused-2")}},
        {"a key that cannot stand in a header",
         {.endpoint = configuration().endpoint, .apiKey = QStringLiteral("refused\r3")}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        Bravik::shared().configure(c.configuration);
        EXPECT_FALSE(isMasked(*c.configuration.apiKey));
        EXPECT_FALSE(isMasked("second-key-2"));
    }
    EXPECT_TRUE(isMasked("admin-t0ken-1"));
}

// The uploaded log holds no registered secret: not the short key in use where it stands as a
// word, not the admin token, even in entries that reached the ring unmasked; words that merely
// contain the key are left readable.
TEST_F(ReporterTest, TheUploadedLogHoldsNoRegisteredSecret) {
    backend.seed(seedWithReportKey("k7"));
    Configuration shortKey = configuration();
    shortKey.apiKey = QStringLiteral("k7");
    Bravik::shared().configure(shortKey);
    LogMasking::registerSecret("admin-t0ken-1");
    for (const char* message : {"sending with k7 as the key", "kk7 and k7x stay words",
                                "the token admin-t0ken-1 expired"}) {
        LogRing::shared()->log(
            spdlog::details::log_msg(spdlog::source_loc{}, "app", spdlog::level::info, message));
    }

    const SubmissionResult result = Bravik::shared().submit("Crash", "", true, {}, {});

    const std::string logs = uploadedLog(backend, result.id.toStdString());
    EXPECT_NE(logs.find(":app sending with <redacted> as the key\n"), std::string::npos) << logs;
    EXPECT_NE(logs.find(":app kk7 and k7x stay words\n"), std::string::npos) << logs;
    EXPECT_NE(logs.find(":app the token <redacted> expired\n"), std::string::npos) << logs;
    EXPECT_EQ(logs.find("admin-t0ken-1"), std::string::npos);
}

TEST_F(ReporterTest, ABackgroundReportIsTrimmedOrDropped) {
    ErrorInbox errors;
    Configuration withCallback = configuration();
    withCallback.onError = errors.callback();
    Bravik::shared().configure(withCallback);

    Bravik::shared().submitInBackground(" \n\t ", "dropped", true, {}, {});
    Bravik::shared().submitInBackground("  Crash on save \n", "  as typed \n", true, {}, {});
    settle();

    const auto requests = backend.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto stored = backend.state().at("bugs").at(0);
    EXPECT_EQ(stored.at("title"), "Crash on save");
    EXPECT_EQ(stored.at("description"), "  as typed \n");
    EXPECT_TRUE(errors.texts.empty());
}

TEST_F(ReporterTest, ABackgroundFailureReachesTheCallbackOnceOnTheGUIThread) {
    ErrorInbox errors;
    Configuration withCallback = configuration();
    withCallback.onError = errors.callback();
    Bravik::shared().configure(withCallback);
    backend.scriptNext("POST /v1/bugs", 1, {500, "", "text/plain"});

    const LogCapture log;
    Bravik::shared().submitInBackground("Crash", "", true, {}, {});
    EXPECT_TRUE(eventually([&] { return !errors.texts.empty(); }));
    settle();
    EXPECT_EQ(errors.texts, std::vector<std::string>{"Bravik backend error (500): "});
    EXPECT_TRUE(errors.allOnGUIThread);
    EXPECT_EQ(log.text(), "");
}

TEST_F(ReporterTest, ABackgroundFailureWithoutACallbackIsOneLogLine) {
    Bravik::shared().configure(configuration());
    backend.scriptNext("POST /v1/bugs", 1, {503, "busy {} %s\nnext", "text/plain"});

    const LogCapture log;
    Bravik::shared().submitInBackground("Crash", "", true, {}, {});
    settle();
    EXPECT_EQ(log.text(), "[Bravik] background submit failed: server(status: 503, body: "
                          "\"busy {} %s\\nnext\")\n");
}

// A report started before the configuration changes uploads with the new one, but its failure
// goes to the callback that was current when it was started.
TEST_F(ReporterTest, TheUploadTakesTheConfigurationOfItsTimeTheFailureTheCallbackOfItsStart) {
    TestBackend second;
    second.start();
    second.scriptNext("POST /v1/bugs", 1, {500, "second", "text/plain"});
    ErrorInbox first;
    ErrorInbox later;
    Configuration firstConfiguration = configuration();
    firstConfiguration.onError = first.callback();
    Bravik::shared().configure(firstConfiguration);

    // The pool's one thread is held until the configuration has changed.
    QThreadPool& pool = *QThreadPool::globalInstance();
    const int threads = pool.maxThreadCount();
    pool.setMaxThreadCount(1);
    std::promise<void> release;
    pool.start([held = release.get_future().share()] { held.wait(); });
    Bravik::shared().submitInBackground("Crash", "", true, {}, {});
    Bravik::shared().configure({.endpoint = QUrl(QString::fromStdString(second.baseURL())),
                                .bundleId = QStringLiteral("org.example.Notes"),
                                .onError = later.callback()});
    release.set_value();
    settle();
    pool.setMaxThreadCount(threads);

    EXPECT_TRUE(backend.requests().empty());
    EXPECT_EQ(second.requests().size(), 1u);
    EXPECT_EQ(first.texts, std::vector<std::string>{"Bravik backend error (500): second"});
    EXPECT_TRUE(later.texts.empty());
}
