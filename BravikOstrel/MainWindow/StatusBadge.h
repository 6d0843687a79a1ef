#pragma once

#include "MainWindow/Theme.h"

#include <QColor>
#include <QString>
#include <QWidget>

namespace ostrel {

// A status capsule: the text in the theme's mono caption and the colour, on the colour at
// opacity 0.12, outlined in it at 0.35. The rows paint it through `paint`; the detail pane
// places the widget.
class StatusBadge final : public QWidget {
public:
    StatusBadge(const QString& text, const QColor& color, const Theme& theme,
                QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    const QColor& color() const { return color_; }
    QSize sizeHint() const override;

    static QSize sizeFor(const QString& text, const Theme& theme);
    static void paint(QPainter& painter, const QRect& rect, const QString& text,
                      const QColor& color, const Theme& theme);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor color_;
    Theme theme_;
};

// The queue rows' smaller badge: caption-2 text, a rounded rectangle of radius 5 outlined at
// opacity 0.24.
namespace CompactStatusBadge {

QSize sizeFor(const QString& text, const Theme& theme);
void paint(QPainter& painter, const QRect& rect, const QString& text, const QColor& color,
           const Theme& theme);

} // namespace CompactStatusBadge
} // namespace ostrel
