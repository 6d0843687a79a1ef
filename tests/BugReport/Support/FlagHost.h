#pragma once

#include <QWidget>

namespace bravik::testing {

// A host window that owns a flag for the report sheet, as the main window does, and a bool
// property without a change signal, which no sheet can be bound to.
class FlagHost : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool reportShown READ reportShown WRITE setReportShown NOTIFY reportShownChanged)
    Q_PROPERTY(bool plain READ plain)

public:
    bool reportShown() const { return reportShown_; }
    void setReportShown(bool shown) {
        if (shown != reportShown_) {
            reportShown_ = shown;
            emit reportShownChanged();
        }
    }
    bool plain() const { return false; }

signals:
    void reportShownChanged();

private:
    bool reportShown_ = false;
};

} // namespace bravik::testing
