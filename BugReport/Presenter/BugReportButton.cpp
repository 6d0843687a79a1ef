#include "Presenter/BugReportButton.h"

#include "Form/ReportIcons.h"
#include "Presenter/BugReportSheet.h"

#include <QHBoxLayout>

namespace bravik {

BugReportButton::BugReportButton(Unlabelled, std::function<void()> onSubmitted, QWidget* parent)
    : QPushButton(parent) {
    setFlat(true);
    setAutoDefault(false);
    sheet_ = new BugReportSheet(this, this, "presented", std::move(onSubmitted));
    connect(this, &QPushButton::clicked, this, [this] { setPresented(true); });
}

BugReportButton::BugReportButton(std::function<void()> onSubmitted, QWidget* label, QWidget* parent)
    : BugReportButton(Unlabelled{}, std::move(onSubmitted), parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(label);
    setMinimumSize(label->sizeHint());
}

BugReportButton::BugReportButton(const QString& title, const QString& symbolName,
                                 std::function<void()> onSubmitted, QWidget* parent)
    : BugReportButton(Unlabelled{}, std::move(onSubmitted), parent) {
    setText(title);
    setProperty(ReportIcons::symbolNameProperty, symbolName);
    const int size = fontMetrics().height();
    setIcon(ReportIcons::pixmap(symbolName, palette().color(QPalette::ButtonText), size,
                                devicePixelRatioF()));
}

void BugReportButton::setPresented(bool presented) {
    if (presented != presented_) {
        presented_ = presented;
        emit presentedChanged(presented);
    }
}

} // namespace bravik
