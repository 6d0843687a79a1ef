#pragma once

#include <QColor>
#include <QWidget>

namespace ostrel {

// A plain background with a line along its bottom edge: the look of the tab strip, its cells
// and the headers of the session inspector and the goal sheet.
class UnderlinedPanel : public QWidget {
public:
    explicit UnderlinedPanel(QWidget* parent = nullptr);

    void setColors(const QColor& background, const QColor& line, int lineHeight);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor background_;
    QColor line_;
    int lineHeight_ = 1;
};

} // namespace ostrel
