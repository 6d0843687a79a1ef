/*
 * Lays out one attachment: its kind's symbol, an elided name, its size, and a download button that
 * shares its spot with a spinner. setDownloading swaps which of the two is visible, and
 * isDownloading reads that back from the spinner. The button emits downloadRequested with the
 * row's own copy of the attachment; the row starts no download itself. canDownload decides whether
 * the button is enabled and how it is tinted.
 */
#include "BugDetail/AttachmentRow.h"

#include "AppShell/Spinner.h"
#include "BugDetail/BugDetailRules.h"
#include "BugDetail/DetailButtons.h"
#include "Runtime/Icons.h"
#include "TerminalTabs/ElidedText.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace ostrel {
namespace {

// Button and spinner both get a fixed 22×22 box, so swapping them does not move the row; the
// symbol is drawn at 16 and the spinner at 14.
constexpr int controlSide = 22;

} // namespace

AttachmentRow::AttachmentRow(const BKAttachmentDTO& attachment, const QFont& font,
                             int verticalPadding, const Theme& theme, QWidget* parent)
    : Surface(theme.panel, parent), attachment_(attachment),
      name_(new ElidedLabel(Qt::ElideRight, this)) {
    setRoundedOutline(theme.border, 6);
    const bool available = canDownload(attachment);

    auto* symbol = new QLabel(this);
    Icons::setSymbol(*symbol, attachmentSymbol(attachment.kind), theme.attachmentTint,
                     QFontMetrics(font).height());
    name_->setFont(font);
    setTextColor(*name_, theme.textPrimary);
    // The full name is kept; the label elides it on the right when the row is narrow.
    name_->setFullText(QString::fromStdString(attachment.filename));
    QLabel* size = plainLabel(formattedSize(attachment.sizeBytes), font, theme.textSecondary, this);
    download_ = DetailButtons::plainSymbol(
        theme, "square.and.arrow.down", available ? theme.accent : theme.textSecondary,
        available ? QStringLiteral("Download Attachment") : QStringLiteral("Download unavailable"),
        controlSide - 6, this);
    download_->setFixedSize(controlSide, controlSide);
    download_->setEnabled(available);
    spinner_ = new Spinner(controlSide - 8, theme.textSecondary, this);
    spinner_->setFixedSize(controlSide, controlSide);
    spinner_->hide();

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, verticalPadding, 10, verticalPadding);
    layout->setSpacing(10);
    layout->addWidget(symbol);
    // The only stretched widget, so the name takes the spare width and the size and controls stay
    // at the right.
    layout->addWidget(name_, 1);
    layout->addWidget(size);
    layout->addWidget(download_);
    layout->addWidget(spinner_);

    // The row emits its stored copy of the attachment, not the caller's object.
    connect(download_, &QToolButton::clicked, this,
            [this] { emit downloadRequested(attachment_); });
}

void AttachmentRow::setDownloading(bool downloading) {
    download_->setVisible(!downloading);
    spinner_->setVisible(downloading);
}

bool AttachmentRow::isDownloading() const {
    // Uses isHidden rather than isVisible, so the answer is correct even while the row itself is
    // off screen.
    return !spinner_->isHidden();
}

// The unelided name, whatever the label currently shows.
QString AttachmentRow::shownName() const {
    return name_->fullText();
}

} // namespace ostrel
