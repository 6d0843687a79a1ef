/*
 * Builds a header of three rows (the title with counts, the address, and a chip strip that scrolls
 * sideways) and redraws it from an InboxIndex whenever refresh is called. The "All Apps" chip is
 * made once, in the constructor. refresh grows or shrinks the chips after it to match the model's
 * apps, reusing chips by position. A chip click only writes the model's selected app; the change
 * returns through the model, and refresh then marks the chosen chip.
 */
#include "MainWindow/InboxHeader.h"

#include "AppModel/AppModel.h"
#include "AppModel/BackendURL.h"
#include "AppShell/ShellWidgets.h"
#include "MainWindow/FilterChip.h"
#include "MainWindow/PlainText.h"
#include "MainWindow/SidewaysScrollArea.h"
#include "TerminalTabs/ElidedText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace ostrel {

InboxHeader::InboxHeader(AppModel& model, const Theme& theme, QWidget* parent)
    : UnderlinedPanel(parent), model_(model), theme_(theme),
      counts_(plainLabel({}, theme.monoCaption, theme.textSecondary, this)),
      address_(new ElidedLabel(Qt::ElideMiddle, this)) {
    setColors(theme.panel, theme.border, 1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    const QFont headline = theme.monoFont(TextStyle::headline, QFont::DemiBold);
    auto* title =
        new SymbolLabel("tray.full", QStringLiteral("Inbox"), headline, theme.textPrimary, this);
    auto* titleLine = new QHBoxLayout;
    titleLine->setContentsMargins(14, 12, 14, 4);
    titleLine->addWidget(title);
    titleLine->addStretch(1);
    titleLine->addSpacing(8);
    titleLine->addWidget(counts_, 0, Qt::AlignBottom);

    address_->setFont(theme.font(TextStyle::caption));
    setTextColor(*address_, theme.textSecondary);
    auto* addressLine = new QHBoxLayout;
    addressLine->setContentsMargins(14, 0, 14, 10);
    addressLine->addWidget(address_);

    auto* chipStrip = new QWidget;
    chipStrip->setAutoFillBackground(false);
    chipRow_ = new QHBoxLayout(chipStrip);
    chipRow_->setContentsMargins(10, 0, 10, 10);
    chipRow_->setSpacing(8);
    // A trailing stretch keeps the chips packed to the left, and addChip inserts before it.
    chipRow_->addStretch(1);
    chipScroller_ = new SidewaysScrollArea(this);
    chipScroller_->setWidget(chipStrip);
    chipScroller_->setFocusPolicy(Qt::NoFocus); // its chips take the focus
    chipScroller_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    chipScroller_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    chipStrip->setStyleSheet(QStringLiteral("background: transparent;"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 1);
    column->setSpacing(0);
    column->addLayout(titleLine);
    column->addLayout(addressLine);
    column->addWidget(chipScroller_);

    addChip(QStringLiteral("All Apps"), 0, "square.grid.2x2", true);
    connect(chips_.front(), &FilterChip::clicked, this,
            [this] { model_.setSelectedAppID(std::nullopt); });
    // The strip's height is a chip's height plus the row's bottom margin of 10.
    chipScroller_->setFixedHeight(chips_.front()->sizeHint().height() + 10);
}

FilterChip* InboxHeader::addChip(const QString& title, long long count, std::string icon,
                                 bool selected) {
    auto* chip = new FilterChip(title, count, std::move(icon), selected, theme_);
    // count() - 1 is the stretch's position, so each new chip lands just before it, after the
    // chips already there.
    chipRow_->insertWidget(chipRow_->count() - 1, chip);
    chips_.push_back(chip);
    return chip;
}

void InboxHeader::refresh(const InboxIndex& index) {
    const auto& selected = model_.selectedAppID();
    const int total = index.openBugCount();
    // Example: with 12 open bugs, 3 of them in the selected app, the label reads "3 / 12"; with no
    // app selected it reads "12 / 12".
    counts_->setText(
        QStringLiteral("%1 / %2").arg(selected ? index.openBugCount(*selected) : total).arg(total));
    address_->setFullText(PlainText::line(BackendURL::withoutUserInfo(model_.baseURLString())));

    const auto& apps = model_.apps();
    // One chip per app, in the model's order; chips are kept and retitled, the rest dropped.
    while (chips_.size() > apps.size() + 1) {
        // Deleting the chip also takes it out of the row's layout.
        delete chips_.back();
        chips_.pop_back();
    }
    // chipApps_ has one entry for each chip after "All Apps", in the same order.
    chipApps_.resize(apps.size());
    for (std::size_t at = 0; at < apps.size(); ++at) {
        const BKAppDTO& app = apps[at];
        chipApps_[at] = app.id;
        if (chips_.size() <= at + 1) {
            FilterChip* chip = addChip({}, 0, "app.dashed", false);
            connect(chip, &FilterChip::clicked, this,
                    [this, at] { model_.setSelectedAppID(chipApps_.at(at)); });
        }
        FilterChip& chip = *chips_[at + 1];
        chip.setTitle(PlainText::line(app.name));
        chip.setCount(index.openBugCount(app.id));
        // An empty selection never equals an app's id, so no app chip is selected then.
        chip.setSelected(selected == app.id);
    }
    chips_.front()->setCount(total);
    // "All Apps" counts every open bug and is selected exactly when no app is.
    chips_.front()->setSelected(!selected);
}

} // namespace ostrel
