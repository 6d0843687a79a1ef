/*
 * Draws an arc turning over a faint full circle. A timer advances the angle 30 degrees every 50
 * ms, and the show and hide events start and stop it, so it runs only while the widget is shown.
 */
#include "AppShell/Spinner.h"

#include <QPainter>

namespace ostrel {
namespace {

constexpr int frameMilliseconds = 50;
constexpr int degreesPerFrame = 30;

} // namespace

Spinner::Spinner(int diameter, QColor colour, QWidget* parent) : QWidget(parent), colour_(colour) {
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_.setInterval(frameMilliseconds);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // The modulo keeps the angle between 0 and 330, so twelve frames make one 600 ms turn.
        angle_ = (angle_ + degreesPerFrame) % 360;
        update();
    });
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is a tenth of the width, and the circle is inset by it; a diameter of 20 gives a
    // 2-pixel pen and an inset of 2.
    const qreal pen = width() / 10.0;
    const QRectF circle = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    QColor track = colour_;
    track.setAlphaF(0.2F);
    painter.setPen(QPen(track, pen));
    painter.drawEllipse(circle);
    painter.setPen(QPen(colour_, pen, Qt::SolidLine, Qt::RoundCap));
    // Qt counts angles in sixteenths of a degree, counter-clockwise.
    painter.drawArc(circle, -angle_ * 16, 100 * 16);
}

void Spinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timer_.start();
}

void Spinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_.stop();
}

} // namespace ostrel
