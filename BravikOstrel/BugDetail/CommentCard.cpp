/*
 * Builds one comment's card once, from a copy of the comment: a header of author, time, delete
 * button and spinner, then the body and one AttachmentRow per attachment. The time label stays
 * empty until showTime is called. setDeleting swaps the delete button and the spinner, and a click
 * reports the stored comment through deleteRequested.
 */
#include "BugDetail/CommentCard.h"

#include "AppShell/Spinner.h"
#include "BugDetail/AttachmentRow.h"
#include "BugDetail/BugDetailRules.h"
#include "BugDetail/DetailButtons.h"
#include "BugDetail/RelativeTime.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace ostrel {

CommentCard::CommentCard(const BKCommentDTO& comment, const Theme& theme, QWidget* parent)
    : Surface(theme.fieldBackground, parent), comment_(comment) {
    setRoundedOutline(theme.border, 6);
    author_ = plainLabel(commentAuthor(comment), theme.monoCaption,
                         commentAuthorColor(comment, theme), this);
    time_ = plainLabel(QString(), theme.font(TextStyle::caption), theme.textSecondary, this);
    // The callout line height sizes both the trash button and the spinner, the spinner two pixels
    // smaller, so they take about the same room when swapped.
    const int side = QFontMetrics(theme.font(TextStyle::callout)).height();
    delete_ = DetailButtons::plainSymbol(theme, "trash", theme.systemRed,
                                         QStringLiteral("Delete Comment"), side, this);
    spinner_ = new Spinner(side - 2, theme.textSecondary, this);
    spinner_->hide();
    body_ = plainLabel(QString::fromStdString(comment.body), theme.font(TextStyle::body),
                       theme.textPrimary, this);
    body_->setWordWrap(true);
    // The text can be selected with the mouse but not edited.
    body_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* card = new QVBoxLayout(this);
    card->setContentsMargins(12, 12, 12, 12);
    card->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(author_);
    header->addStretch(1);
    header->addWidget(time_);
    header->addWidget(delete_);
    header->addWidget(spinner_);
    card->addLayout(header);
    card->addWidget(body_);
    if (!comment.attachments.empty()) {
        auto* files = new QVBoxLayout;
        files->setSpacing(6);
        for (const BKAttachmentDTO& attachment : comment.attachments) {
            auto* row =
                new AttachmentRow(attachment, theme.font(TextStyle::caption), 6, theme, this);
            attachments_.push_back(row);
            files->addWidget(row);
        }
        card->addLayout(files);
    }

    // This emits the stored copy, comment_, not the constructor's argument, which may no longer
    // exist when the button is clicked.
    connect(delete_, &QToolButton::clicked, this, [this] { emit deleteRequested(comment_); });
}

void CommentCard::setDeleting(bool deleting) {
    delete_->setVisible(!deleting);
    spinner_->setVisible(deleting);
}

bool CommentCard::isDeleting() const {
    // This reads the spinner's own hidden flag rather than isVisible, so the answer holds even
    // before the card is shown on screen.
    return !spinner_->isHidden();
}

void CommentCard::showTime(const RelativeTime& format, TimePoint now) {
    time_->setText(format.format(comment_.createdAt, now));
}

} // namespace ostrel
