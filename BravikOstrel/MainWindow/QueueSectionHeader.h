#pragma once

#include "MainWindow/Theme.h"

#include <QWidget>

class QLabel;

namespace ostrel {

// The header of a queue panel section: its title and, at the trailing edge, its count.
class QueueSectionHeader final : public QWidget {
public:
    QueueSectionHeader(const QString& title, const Theme& theme, QWidget* parent = nullptr);

    void setCount(long long count);
    QLabel& titleLabel() const { return *title_; }
    QLabel& countLabel() const { return *count_; }

private:
    QLabel* title_;
    QLabel* count_;
};

// The line shown for an empty section.
class QueueSectionEmptyText final : public QWidget {
public:
    QueueSectionEmptyText(const QString& text, const Theme& theme, QWidget* parent = nullptr);

    QLabel& label() const { return *label_; }

private:
    QLabel* label_;
};

} // namespace ostrel
