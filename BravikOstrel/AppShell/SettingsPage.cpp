#include "AppShell/SettingsPage.h"

#include "AppShell/ShellWidgets.h"

#include <QBoxLayout>

namespace ostrel {

SettingsPage::SettingsPage(const Theme& theme, std::string_view symbolName, const QString& title,
                           QWidget* parent)
    : QWidget(parent), theme_(theme) {
    setPalette(theme.palette());
    setAutoFillBackground(true);
    auto* page = column(this, 0);
    page->addWidget(headerBar(theme, symbolName, title));
    auto* body = new QWidget;
    rows_ = column(body, 18);
    rows_->setContentsMargins(18, 18, 18, 18);
    rows_->addStretch(1);
    page->addWidget(body, 1);
}

void SettingsPage::addRow(QWidget* row) {
    // An aligned item gets its size hint's width but a height for the full width, which cuts a
    // wrapped text: such a row spans the page and wraps where its width ends.
    const bool wraps = row->hasHeightForWidth() || row->sizePolicy().hasHeightForWidth();
    const Qt::Alignment alignment = wraps ? Qt::Alignment() : Qt::AlignLeft;
    rows_->insertWidget(rows_->count() - 1, row, 0, alignment);
}

} // namespace ostrel
