#include "Form/TerminalButton.h"

#include "Form/ReportStyle.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>

namespace bravik {

TerminalButton::TerminalButton(const QString& text, const QString& objectName, QWidget* parent)
    : QPushButton(text, parent) {
    setObjectName(objectName);
    setFont(ReportStyle::font(ReportStyle::TextStyle::callout, QFont::DemiBold));
    setAutoDefault(false);
    setCursor(Qt::PointingHandCursor);
    setGraphicsEffect(new QGraphicsOpacityEffect(this));
    updateOpacity();
}

qreal TerminalButton::drawnOpacity() const {
    return static_cast<QGraphicsOpacityEffect*>(graphicsEffect())->opacity();
}

void TerminalButton::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        updateOpacity();
    }
}

void TerminalButton::updateOpacity() {
    static_cast<QGraphicsOpacityEffect*>(graphicsEffect())->setOpacity(isEnabled() ? 1.0 : 0.55);
}

} // namespace bravik
