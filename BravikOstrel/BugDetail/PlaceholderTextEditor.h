#pragma once

#include "AppShell/ShellWidgets.h"
#include "MainWindow/Theme.h"

#include <QPlainTextEdit>
#include <QString>

namespace ostrel {

// A multi-line plain-text editor on the field colour, outlined by a rounded rectangle, that
// shows its placeholder while its text is empty (a single blank hides it). It is as tall as
// its minimum height, and grows with its text up to three times that before it scrolls.
class PlaceholderTextEditor final : public Surface {
    Q_OBJECT

public:
    PlaceholderTextEditor(const QString& placeholder, int minimumHeight, const Theme& theme,
                          QWidget* parent = nullptr);

    QPlainTextEdit& editor() const { return *editor_; }
    QString text() const { return editor_->toPlainText(); }
    // Replaces the text; the same text leaves the cursor where it is.
    void setText(const QString& text);
    // The placeholder is on show.
    bool showsPlaceholder() const;

signals:
    void textChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitText();

    QPlainTextEdit* editor_;
    int minimumHeight_;
};

} // namespace ostrel
