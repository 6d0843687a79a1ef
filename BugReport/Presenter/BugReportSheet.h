#pragma once

#include "Form/BugReportView.h"

#include <QMetaProperty>
#include <QObject>
#include <QPointer>
#include <functional>

namespace bravik {

// Shows the report form over a host window while a flag that the host owns is true: a bool
// property of the host's with a change signal. Each time the flag turns true a new, empty form
// opens; when the form closes (sent or cancelled) the flag is set false again; when the host
// sets it false, the form closes without running a callback. `onSubmitted` runs when a report
// was handed over, before the form closes.
//
//     new BugReportSheet(window, window, "bugReportPresented", [] { ... });
class BugReportSheet : public QObject {
    Q_OBJECT

public:
    // Throws std::invalid_argument when the owner has no such bool property with a change
    // signal.
    BugReportSheet(QWidget* host, QObject* flagOwner, const char* flagProperty,
                   std::function<void()> onSubmitted);
    ~BugReportSheet() override;

    // The form shown now, or none.
    BugReportView* view() const { return view_; }

private slots:
    void flagChanged();

private:
    bool flag() const;
    void setFlag(bool value);

    QWidget* host_;
    QObject* flagOwner_;
    QMetaProperty flag_;
    std::function<void()> onSubmitted_;
    QPointer<BugReportView> view_;
};

} // namespace bravik
