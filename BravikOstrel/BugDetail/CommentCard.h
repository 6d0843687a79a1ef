#pragma once

#include "AppShell/ShellWidgets.h"
#include "Backend/WireRecords.h"
#include "Common/DateTime.h"
#include "MainWindow/Theme.h"

#include <vector>

class QToolButton;

namespace ostrel {

class AttachmentRow;
class RelativeTime;
class Spinner;

// One comment: its author, how long ago it was written, its delete button (a progress
// indicator while it is being deleted), its body as plain text and its attachments.
class CommentCard final : public Surface {
    Q_OBJECT

public:
    CommentCard(const BKCommentDTO& comment, const Theme& theme, QWidget* parent = nullptr);

    const BKCommentDTO& comment() const { return comment_; }
    void setDeleting(bool deleting);
    bool isDeleting() const;
    // Shows the time of the comment as seen from `now`.
    void showTime(const RelativeTime& format, TimePoint now);

    QLabel& author() const { return *author_; }
    QLabel& time() const { return *time_; }
    QLabel& body() const { return *body_; }
    QToolButton& deleteButton() const { return *delete_; }
    const std::vector<AttachmentRow*>& attachmentRows() const { return attachments_; }

signals:
    void deleteRequested(const ostrel::BKCommentDTO& comment);

private:
    BKCommentDTO comment_;
    QLabel* author_;
    QLabel* time_;
    QLabel* body_;
    QToolButton* delete_;
    Spinner* spinner_;
    std::vector<AttachmentRow*> attachments_;
};

} // namespace ostrel
