#pragma once

#include "MainWindow/Theme.h"

#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QToolButton;

namespace ostrel {

// The sheet that shows a session's goal text and copies it.
class GoalSheet final : public QDialog {
    Q_OBJECT

public:
    GoalSheet(const QString& goalText, const Theme& theme, QWidget* parent = nullptr);

    QToolButton& copyButton() { return *copyButton_; }
    QToolButton& closeButton() { return *closeButton_; }
    QPlainTextEdit& text() { return *text_; }

private:
    QToolButton* copyButton_;
    QToolButton* closeButton_;
    QPlainTextEdit* text_;
};

} // namespace ostrel
