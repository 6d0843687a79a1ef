#pragma once

#include <QAbstractButton>

namespace ostrel {

// A button without a look of its own whose whole rectangle, blank parts included, takes the
// click: its children (labels) show what it is.
class RowButton final : public QAbstractButton {
public:
    explicit RowButton(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace ostrel
