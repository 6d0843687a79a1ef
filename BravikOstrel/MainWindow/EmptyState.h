#pragma once

#include "MainWindow/Theme.h"

#include <QWidget>
#include <string_view>

class QLabel;

namespace ostrel {

// The placeholder of an empty list or pane: a symbol over a short message, in the secondary
// text colour, in the middle of all the space it is given.
class EmptyState final : public QWidget {
public:
    EmptyState(std::string_view systemImage, const QString& title, const Theme& theme,
               QWidget* parent = nullptr);

    QLabel& image() const { return *image_; }
    QLabel& title() const { return *title_; }

private:
    QLabel* image_;
    QLabel* title_;
};

} // namespace ostrel
