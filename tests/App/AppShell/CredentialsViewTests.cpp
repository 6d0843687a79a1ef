/*
 * Drives the credentials screen inside a real root view over the test model and backend. Each test
 * shows the view, types or sets field text, and checks the Connect button, progress indicator and
 * error line against the model's state; several also save screenshots. Typing updates the model at
 * once, and Connect starts loading. A successful connect replaces the credentials screen with the
 * main content until a sign-out brings it back.
 */
#include "App/Support/AppHarness.h"
#include "App/Support/FocusShown.h"
#include "AppShell/CredentialsView.h"
#include "AppShell/RootView.h"
#include "AppShell/ShellWidgets.h"
#include "AppShell/Spinner.h"
#include "QtSupport/Screens.h"

#include <QLineEdit>
#include <QPushButton>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

class CredentialsViewTest : public ModelTest {
protected:
    void TearDown() override {
        // The root view was built over the model by reference, so it is destroyed before the base
        // teardown runs.
        root.reset();
        ModelTest::TearDown();
    }

    // The root view over a model that asks for credentials, at the window's size.
    CredentialsView& showCredentials() {
        makeModel();
        root = std::make_unique<RootView>(*model, Theme::standard(), new QWidget);
        root->resize(1480, 860);
        root->show();
        return *root->credentialsView();
    }

    static void type(QLineEdit& field, const QString& text) {
        field.clear();
        // Key clicks go through the field as typing would, and clearing first makes the result
        // exactly the given text.
        QTest::keyClicks(&field, text);
    }

    std::unique_ptr<RootView> root;
};

} // namespace

TEST_F(CredentialsViewTest, ConnectNeedsAVisibleCharacterInTheToken) {
    CredentialsView& view = showCredentials();
    EXPECT_TRUE(view.tokenField().text().isEmpty());
    EXPECT_EQ(view.tokenField().echoMode(), QLineEdit::Password);
    EXPECT_EQ(view.urlField().placeholderText(), "https://bravik.example.com");
    EXPECT_FALSE(view.errorLine().isVisible());
    EXPECT_TRUE(saveScreen(*root, "credentials-empty"));

    // Only a token with at least one non-whitespace character enables Connect; spaces, tabs and a
    // newline alone do not.
    const struct {
        QString token;
        bool enabled;
    } cases[] = {
        {QString(), false},
        {QStringLiteral("   "), false},
        {QStringLiteral(" \t \n"), false},
        {QStringLiteral(" x "), true},
    };
    for (const auto& c : cases) {
        view.tokenField().setText(c.token);
        EXPECT_EQ(view.connectButton().isEnabled(), c.enabled) << c.token.toStdString();
    }
    // Loading disables Connect even though the last token, " x ", would enable it.
    model->setIsLoading(true);
    EXPECT_FALSE(view.connectButton().isEnabled());
    EXPECT_TRUE(view.progress().isVisible());
    model->setIsLoading(false);
    EXPECT_FALSE(view.progress().isVisible());
}

TEST_F(CredentialsViewTest, ABadURLIsReportedInRedAndNothingIsSent) {
    CredentialsView& view = showCredentials();
    type(view.urlField(), QStringLiteral("not a url"));
    // The URL reaches the model as it is typed, before Connect is pressed.
    EXPECT_EQ(model->baseURLString(), "not a url");
    type(view.tokenField(), QStringLiteral("secret"));
    view.connectButton().click();
    // The error may show after the click returns, so it is polled.
    ASSERT_TRUE(eventually([&] { return view.errorLine().isVisible(); }));
    EXPECT_EQ(view.errorLine().text(), "Invalid backend URL.");
    EXPECT_EQ(view.errorLine().colour(), Theme::standard().systemRed);
    EXPECT_EQ(view.errorLine().property("symbolName").toString(), "exclamationmark.triangle.fill");
    EXPECT_FALSE(view.progress().isVisible());
    // The backend recorded no request, so the bad URL stops the connect before anything is sent.
    EXPECT_TRUE(harness.backend.requests().empty());
    EXPECT_EQ(view.tokenField().text(), "secret");
}

TEST_F(CredentialsViewTest, ALongErrorWrapsAsPlainTextInsideTheCard) {
    CredentialsView& view = showCredentials();
    const std::string message =
        "<b>The backend answered with status 502</b>: upstream connect error or disconnect/reset "
        "before headers. reset reason: connection termination; retried three times against "
        "https://bravik.example.com/v1/apps without an answer.";
    model->setErrorMessage(message);
    EXPECT_EQ(view.errorLine().text().toStdString(), message);
    // The message holds markup and a long URL. Plain text keeps the tags as visible characters,
    // and wrapping keeps the line within 460 pixels.
    EXPECT_EQ(view.errorLine().textLabel().textFormat(), Qt::PlainText);
    EXPECT_TRUE(view.errorLine().textLabel().wordWrap());
    EXPECT_LE(view.errorLine().width(), 460);
    EXPECT_TRUE(saveScreen(*root, "credentials-long-error"));
}

TEST_F(CredentialsViewTest, ConnectingShowsTheIndicatorAndAGoodConnectSwapsToTheMainWindow) {
    CredentialsView& view = showCredentials();
    type(view.urlField(), QString::fromStdString(harness.backend.baseURL()));
    // The token is handed over as typed; the model trims it.
    const std::string paddedToken = std::string(" ").append(testToken).append(" ");
    type(view.tokenField(), QString::fromStdString(paddedToken));
    // The delayed answer keeps the model loading long enough for the busy state to be checked and
    // saved.
    harness.backend.setDelay("GET /v1/apps", std::chrono::milliseconds(300));
    view.connectButton().click();
    EXPECT_EQ(model->token(), paddedToken);
    ASSERT_TRUE(eventually([&] { return model->isLoading(); }));
    EXPECT_TRUE(view.progress().isVisible());
    EXPECT_FALSE(view.connectButton().isEnabled());
    EXPECT_TRUE(saveScreen(*root, "credentials-busy"));

    // After success the root shows the main content. The credentials view goes away later, so its
    // pointer is polled until it is null.
    ASSERT_TRUE(eventually([&] { return !model->credentialsRequired(); }));
    EXPECT_EQ(root->currentWidget(), &root->mainContent());
    EXPECT_TRUE(eventually([&] { return root->credentialsView() == nullptr; }));
    EXPECT_TRUE(eventually([&] { return !model->isLoading(); }));

    // After a sign-out the screen comes back with an empty token field.
    model->signOut();
    // The credentials view is built again, so the token typed before the sign-out is not carried
    // over.
    ASSERT_NE(root->credentialsView(), nullptr);
    EXPECT_TRUE(root->credentialsView()->tokenField().text().isEmpty());
}

// The fields and "Connect" show that they have the focus; "Connect" is filled with the accent,
// over which the ring takes a colour that stands out.
TEST_F(CredentialsViewTest, EveryControlThatTakesTheFocusShowsIt) {
    CredentialsView& view = showCredentials();
    // The focus rings are checked only once the window is active, so the test waits for that
    // first.
    root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    type(view.tokenField(), QStringLiteral("token"));
    // Typing a token enables Connect, which lets it take part in the focus check.
    ASSERT_TRUE(view.connectButton().isEnabled());
    for (QWidget* control :
         std::vector<QWidget*>{&view.urlField(), &view.tokenField(), &view.connectButton()}) {
        // Pixels showing the focus, at least as many as the control's perimeter, count as a
        // visible ring.
        EXPECT_GE(pixelsShowingFocus(*control), perimeter(control->rect()))
            << control->metaObject()->className();
    }
    EXPECT_TRUE(saveScreen(*root, "credentials-connect-focused"));
}
