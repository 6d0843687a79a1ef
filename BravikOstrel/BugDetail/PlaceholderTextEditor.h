#pragma once

#include "AppShell/ShellWidgets.h"
#include "MainWindow/Theme.h"

#include <QPlainTextEdit>
#include <QString>
#include <QTimer>

namespace ostrel {

// A multi-line plain-text editor on the field colour, outlined by a rounded rectangle, that
// shows its placeholder while its text is empty (a single blank hides it). It is as tall as
// its minimum height, and grows with its text up to three times that before it scrolls. While
// it has the focus, the scroll area that holds it keeps as much of it as fits, and its caret,
// in sight: as it takes the focus and as it grows under the typing.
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
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitText();
    void keepInSight();

    QPlainTextEdit* editor_;
    int minimumHeight_;
    // Once the scroll area has laid out what the focus or the typing changed.
    QTimer keepInSightSoon_;
};

} // namespace ostrel
