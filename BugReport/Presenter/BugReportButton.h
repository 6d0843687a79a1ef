#pragma once

#include <QPushButton>
#include <functional>

namespace bravik {

class BugReportSheet;

// A ready-made button that opens the report form: its click sets its own `presented` flag, to
// which a BugReportSheet is bound. The host configures the reporter beforehand.
class BugReportButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(bool presented READ isPresented WRITE setPresented NOTIFY presentedChanged)

public:
    // The label is the given widget, which the button takes; the whole button takes clicks.
    BugReportButton(std::function<void()> onSubmitted, QWidget* label, QWidget* parent = nullptr);
    // The label is the title, and the symbol's icon when the library draws it; the symbol's
    // name stays in the property "symbolName".
    BugReportButton(const QString& title, const QString& symbolName,
                    std::function<void()> onSubmitted, QWidget* parent = nullptr);

    bool isPresented() const { return presented_; }
    void setPresented(bool presented);
    BugReportSheet& sheet() { return *sheet_; }

signals:
    void presentedChanged(bool presented);

private:
    struct Unlabelled {};
    BugReportButton(Unlabelled, std::function<void()> onSubmitted, QWidget* parent);

    bool presented_ = false;
    BugReportSheet* sheet_ = nullptr;
};

} // namespace bravik
