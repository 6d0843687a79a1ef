#include "Presenter/BugReportSheet.h"

#include "Form/BugReportView.h"

#include <QWidget>
#include <stdexcept>

namespace bravik {

BugReportSheet::BugReportSheet(QWidget* host, QObject* flagOwner, const char* flagProperty,
                               std::function<void()> onSubmitted)
    : QObject(host), host_(host), flagOwner_(flagOwner), onSubmitted_(std::move(onSubmitted)) {
    const QMetaObject* type = flagOwner->metaObject();
    flag_ = type->property(type->indexOfProperty(flagProperty));
    if (!flag_.isValid() || flag_.metaType().id() != QMetaType::Bool || !flag_.hasNotifySignal()) {
        throw std::invalid_argument(std::string("No bool property with a change signal named ") +
                                    flagProperty + ".");
    }
    const QMetaMethod changed = metaObject()->method(metaObject()->indexOfSlot("flagChanged()"));
    connect(flagOwner, flag_.notifySignal(), this, changed);
    if (flag()) {
        flagChanged();
    }
}

BugReportSheet::~BugReportSheet() {
    delete view_;
}

bool BugReportSheet::flag() const {
    return flag_.read(flagOwner_).toBool();
}

void BugReportSheet::setFlag(bool value) {
    flag_.write(flagOwner_, value);
}

void BugReportSheet::flagChanged() {
    if (flag() && !view_) {
        view_ = new BugReportView(onSubmitted_, {}, host_);
        view_->setAttribute(Qt::WA_DeleteOnClose);
        connect(view_, &QDialog::finished, this, [this] { setFlag(false); });
        view_->open();
    } else if (!flag() && view_) {
        view_->dismiss();
    }
}

} // namespace bravik
