#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace ostrel {

// A circular progress indicator of unknown length: an arc that turns while it is shown.
class Spinner : public QWidget {
    Q_OBJECT

public:
    Spinner(int diameter, QColor colour, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor colour_;
    QTimer timer_;
    int angle_ = 0;
};

} // namespace ostrel
