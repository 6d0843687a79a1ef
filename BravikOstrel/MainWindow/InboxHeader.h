#pragma once

#include "MainWindow/InboxIndex.h"
#include "MainWindow/Theme.h"
#include "TerminalTabs/UnderlinedPanel.h"

#include <QWidget>
#include <vector>

class QHBoxLayout;
class QLabel;

namespace ostrel {

class AppModel;
class ElidedLabel;
class FilterChip;
class SidewaysScrollArea;

// The inbox's header: "Inbox" with the open-bug counts (of the selected app / of all), the
// backend's address, and a scrolling row of filter chips ("All Apps", then one per app in the
// model's order) that set the model's app filter.
class InboxHeader final : public UnderlinedPanel {
    Q_OBJECT

public:
    InboxHeader(AppModel& model, const Theme& theme, QWidget* parent = nullptr);

    // Shows the counts of the index and the model's apps, filter and address.
    void refresh(const InboxIndex& index);

    QLabel& counts() const { return *counts_; }
    ElidedLabel& address() const { return *address_; }
    // "All Apps" first.
    const std::vector<FilterChip*>& chips() const { return chips_; }
    // The chips' strip.
    SidewaysScrollArea& chipStrip() const { return *chipScroller_; }

private:
    FilterChip* addChip(const QString& title, long long count, std::string icon, bool selected);

    AppModel& model_;
    Theme theme_;
    QLabel* counts_;
    ElidedLabel* address_;
    QHBoxLayout* chipRow_;
    SidewaysScrollArea* chipScroller_;
    std::vector<FilterChip*> chips_;
    std::vector<Uuid> chipApps_; // the app of each chip after "All Apps"
};

} // namespace ostrel
