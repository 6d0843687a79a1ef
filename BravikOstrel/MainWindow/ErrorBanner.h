#pragma once

#include "MainWindow/Theme.h"

#include <QLabel>
#include <QWidget>

class QToolButton;

namespace ostrel {

// A plain-text label of at most `lineLimit` lines that wrap at its width; the last shown line
// ends in "…" when the text is longer. Its text can be selected and copied.
class LineLimitedLabel final : public QLabel {
public:
    LineLimitedLabel(int lineLimit, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();

    int lineLimit_;
    QString fullText_;
};

// The red strip over the main window's panes that shows the model's last failure until the
// user dismisses it: a warning sign, the message (three lines at most) and a close button.
class ErrorBanner final : public QWidget {
    Q_OBJECT

public:
    explicit ErrorBanner(const Theme& theme, QWidget* parent = nullptr);

    void setMessage(const QString& message);
    LineLimitedLabel& message() const { return *message_; }
    QToolButton& dismissButton() const { return *dismiss_; }

signals:
    void dismissed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Theme theme_;
    LineLimitedLabel* message_;
    QToolButton* dismiss_;
};

} // namespace ostrel
