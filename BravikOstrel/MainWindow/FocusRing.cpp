#include "MainWindow/FocusRing.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <iterator>

namespace ostrel::FocusRing {
namespace {

constexpr const char* ownRingProperty = "drawsOwnFocusRing";
constexpr qreal lineWidth = 2;
constexpr qreal radius = 4;

// The ring over one focused control: a child of it, as large as it, above its other children
// and blind to the mouse.
class Overlay final : public QWidget {
public:
    Overlay(QWidget& control, const Theme& theme) : QWidget(&control), theme_(theme) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        control.installEventFilter(this);
        setGeometry(control.rect());
        raise();
        show();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
        }
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        FocusRing::paint(painter, rect(), theme_);
    }

private:
    Theme theme_;
};

// Moves one overlay to the control that has the focus, for the controls under its root.
class Follower final : public QObject {
public:
    Follower(QWidget& root, const Theme& theme) : QObject(&root), root_(root), theme_(theme) {
        connect(qApp, &QApplication::focusChanged, this,
                [this](QWidget*, QWidget* now) { place(now); });
        place(QApplication::focusWidget());
    }

private:
    void place(QWidget* focused) {
        delete overlay_.data();
        if (focused && root_.isAncestorOf(focused) &&
            !focused->property(ownRingProperty).toBool()) {
            overlay_ = new Overlay(*focused, theme_);
        }
    }

    QWidget& root_;
    Theme theme_;
    QPointer<Overlay> overlay_;
};

} // namespace

void paint(QPainter& painter, const QRect& rect, const Theme& theme) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // The accent, and inside it a line in the window's background: over a control filled with
    // the accent (a selected segment, a default button) the accent alone would not show.
    const QColor colours[] = {theme.accent, theme.background};
    for (std::size_t line = 0; line < std::size(colours); ++line) {
        painter.setPen(QPen(colours[line], lineWidth));
        const qreal inset = lineWidth / 2 + static_cast<qreal>(line) * lineWidth;
        const qreal rounding = std::max<qreal>(radius - inset + lineWidth / 2, 1);
        painter.drawRoundedRect(QRectF(rect).adjusted(inset, inset, -inset, -inset), rounding,
                                rounding);
    }
    painter.restore();
}

void follow(QWidget& root, const Theme& theme) {
    new Follower(root, theme);
}

void drawsOwnRing(QWidget& widget) {
    widget.setProperty(ownRingProperty, true);
}

} // namespace ostrel::FocusRing
