#pragma once

#include <QPushButton>

namespace bravik {

// A footer button of the report form: a bracketed label ("[ send ]") in an outline, drawn at
// 55 % opacity while disabled. Its colours come from the form's style sheet by object name.
class TerminalButton : public QPushButton {
    Q_OBJECT

public:
    TerminalButton(const QString& text, const QString& objectName, QWidget* parent = nullptr);

    // The opacity it is drawn at: 0.55 while disabled, else 1.
    qreal drawnOpacity() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateOpacity();
};

} // namespace bravik
