#pragma once

#include "MainWindow/Theme.h"

#include <QWidget>

class QLineEdit;
class QPushButton;

namespace ostrel {

class AppModel;
class Spinner;
class SymbolLabel;

// The sign-in card: the backend URL (the model's, edited in place) and an admin token typed
// here, never shown back from the model. "Connect" hands the token to the model and starts
// its connect operation; the model's error shows in the card, in red, as plain text.
class CredentialsView final : public QWidget {
    Q_OBJECT

public:
    CredentialsView(AppModel& model, const Theme& theme, QWidget* parent = nullptr);

    QLineEdit& urlField() const { return *urlField_; }
    QLineEdit& tokenField() const { return *tokenField_; }
    QPushButton& connectButton() const { return *connectButton_; }
    SymbolLabel& errorLine() const { return *errorLine_; }
    Spinner& progress() const { return *progress_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void connectToBackend();
    void showModelState();

    AppModel& model_;
    QLineEdit* urlField_;
    QLineEdit* tokenField_;
    QPushButton* connectButton_;
    SymbolLabel* errorLine_;
    Spinner* progress_;
};

} // namespace ostrel
