#pragma once

#include "MainWindow/Theme.h"

#include <QPointer>
#include <QStackedWidget>

namespace ostrel {

class AppModel;
class CredentialsView;

// The main window's content: the credentials screen while the model asks for credentials,
// else the main window's own content. It follows every change of the model's flag, so a
// successful connect or a sign-out swaps the content at once; each time the credentials
// screen comes back it starts with an empty token field.
class RootView final : public QStackedWidget {
    Q_OBJECT

public:
    static constexpr QSize minimumContentSize{1320, 760};

    RootView(AppModel& model, const Theme& theme, QWidget* mainContent, QWidget* parent = nullptr);

    // The credentials screen while it is shown.
    CredentialsView* credentialsView() const;
    QWidget& mainContent() const { return *mainContent_; }

private:
    void follow();
    // Shows the page; when the focus was on the page that leaves (or nowhere), it goes to the
    // first control of the page's focus chain.
    void showPage(QWidget& page);

    AppModel& model_;
    const Theme& theme_;
    QWidget* mainContent_;
    QPointer<CredentialsView> credentials_;
};

} // namespace ostrel
