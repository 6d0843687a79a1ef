/*
 * Builds a section heading row: the symbol in the accent colour, sized to the title font's line
 * height, then the semibold title, then a stretch that keeps both at the left.
 */
#include "BugDetail/SectionTitle.h"

#include "Runtime/Icons.h"

#include <QHBoxLayout>

namespace ostrel {

SectionTitle::SectionTitle(const QString& title, std::string_view icon, const Theme& theme,
                           QWidget* parent)
    : QWidget(parent), symbol_(new QLabel(this)) {
    QFont font = theme.monoCallout;
    font.setWeight(QFont::DemiBold);
    title_ = plainLabel(title, font, theme.textPrimary, this);
    Icons::setSymbol(*symbol_, icon, theme.accent, QFontMetrics(font).height());
    // Copies the symbol's name property from the inner label onto the heading, so it can be read
    // from the heading itself.
    setProperty(Icons::symbolNameProperty, symbol_->property(Icons::symbolNameProperty));
    auto* layout = row(this, 8);
    layout->addWidget(symbol_);
    layout->addWidget(title_);
    layout->addStretch(1);
}

QString SectionTitle::title() const {
    return title_->text();
}

} // namespace ostrel
