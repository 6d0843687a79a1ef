/*
 * Centres a symbol above a short message, both in the secondary text colour, in all the space the
 * widget is given.
 */
#include "MainWindow/EmptyState.h"

#include "AppShell/ShellWidgets.h"
#include "Runtime/Icons.h"

#include <QFontMetrics>
#include <QLabel>
#include <QVBoxLayout>

namespace ostrel {

EmptyState::EmptyState(std::string_view systemImage, const QString& title, const Theme& theme,
                       QWidget* parent)
    : QWidget(parent), image_(new QLabel(this)),
      title_(plainLabel(title, theme.font(TextStyle::callout), theme.textSecondary, this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The symbol is as tall as a largeTitle line.
    const int imageSize = QFontMetrics(theme.font(TextStyle::largeTitle)).height();
    Icons::setSymbol(*image_, systemImage, theme.textSecondary, imageSize);
    image_->setAlignment(Qt::AlignCenter);
    title_->setAlignment(Qt::AlignCenter);

    auto* column = new QVBoxLayout(this);
    column->setSpacing(10);
    // Equal stretches above and below keep the pair centred vertically.
    column->addStretch(1);
    column->addWidget(image_, 0, Qt::AlignHCenter);
    column->addWidget(title_, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

} // namespace ostrel
