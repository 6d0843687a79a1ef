#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QString>

namespace ostrel {

// One line of plain text that shows "…" where it does not fit: at its end, or in its middle.
class ElidedLabel final : public QLabel {
public:
    explicit ElidedLabel(Qt::TextElideMode mode, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return fullText_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    Qt::TextElideMode mode_;
    QString fullText_;
};

// A path shown on one line, shortened in its middle while it does not fit; focused (clicked),
// it shows the whole path so that it can be selected and copied. Read-only.
class ElidedPathField final : public QLineEdit {
public:
    explicit ElidedPathField(const QString& path, QWidget* parent = nullptr);

    const QString& path() const { return path_; }
    QSize sizeHint() const override;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showElided();

    QString path_;
};

} // namespace ostrel
