#pragma once

#include <QScrollArea>

namespace ostrel {

// A strip that scrolls sideways without scroll bars: its widget fills its height and is as
// wide as it needs. A wheel over it scrolls it sideways, a mouse's vertical wheel as much as
// a touchpad's horizontal swipe, since the bars that would take a drag are not shown.
class SidewaysScrollArea final : public QScrollArea {
    Q_OBJECT

public:
    explicit SidewaysScrollArea(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

} // namespace ostrel
