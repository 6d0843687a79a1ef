#pragma once

#include "Reporter/ReporterRecords.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace bravik {

// What the report form holds and decides, without a widget: the summary, the description, the
// chosen files with the rules for adding them, and the hand-over of the report.
class BugReportForm : public QObject {
    Q_OBJECT

public:
    static constexpr int maxAttachments = 10;
    static constexpr qint64 maxAttachmentBytes = 50 * 1024 * 1024;

    // Takes a report: title, description, includeLogs, attachments, metadata.
    using Submitter = std::function<void(const QString&, const QString&, bool,
                                         std::vector<AttachmentData>, Metadata)>;

    // The submitter defaults to the shared reporter's background submission.
    explicit BugReportForm(QObject* parent = nullptr);

    const QString& title() const { return title_; }
    void setTitle(const QString& title);
    const QString& description() const { return description_; }
    void setDescription(const QString& description);
    // File paths in the order added; never one twice.
    const QStringList& attachments() const { return attachments_; }
    // The message of the last import that refused a file.
    const std::optional<QString>& attachmentError() const { return attachmentError_; }

    // Whether the title holds more than white space and line breaks.
    bool canSend() const;
    bool canAddFiles() const { return attachments_.size() < maxAttachments; }

    // Adds the chosen files in order: none past the tenth ("Maximum of 10 attachments."),
    // none that is no regular file ("<name> is not a regular file.") or larger than 50 MB
    // ("<name> exceeds the 50 MB limit."), none twice (silently). A file whose size cannot be
    // read is taken. The last refusal stays shown.
    void importFiles(const QStringList& paths);
    void removeAttachment(const QString& path);

    // The chosen files that can be read now, as the report carries them; the others are left
    // out without a word.
    std::vector<AttachmentData> attachmentPayloads() const;

    // Hands the report (the trimmed title, the description as typed, the log, the files, no
    // metadata) to the submitter; nothing when the title is blank. Whether it did.
    bool send();

    void setSubmitter(Submitter submitter) { submitter_ = std::move(submitter); }

signals:
    // Anything shown changed.
    void changed();

private:
    QString trimmedTitle() const;

    QString title_;
    QString description_;
    QStringList attachments_;
    std::optional<QString> attachmentError_;
    Submitter submitter_;
};

} // namespace bravik
