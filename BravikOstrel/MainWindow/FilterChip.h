#pragma once

#include "MainWindow/Theme.h"

#include <QAbstractButton>
#include <string>

namespace ostrel {

// An app filter of the inbox: icon, title and count of open bugs in a small outlined box,
// lime while it is the active filter. At most 170 wide; a long title is cut at its end.
class FilterChip final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int maximumChipWidth = 170;

    FilterChip(const QString& title, long long count, std::string icon, bool selected,
               const Theme& theme, QWidget* parent = nullptr);

    void setCount(long long count);
    void setSelected(bool selected);
    void setTitle(const QString& title);
    bool isSelected() const { return selected_; }
    long long count() const { return count_; }
    const QString& title() const { return title_; }
    // The title as painted at the chip's width.
    QString shownTitle() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Parts {
        QRect icon;
        QRect title;
        QRect count;
    };
    Parts layout(const QRect& rect) const;
    QFont titleFont() const;
    int iconSize() const;

    QString title_;
    long long count_;
    std::string icon_;
    bool selected_;
    Theme theme_;
};

} // namespace ostrel
