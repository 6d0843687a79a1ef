/*
 * Keeps the report's state and enforces its rules without widgets. Setters emit changed only on a
 * real change. importFiles filters, normalises and de-duplicates paths. send trims the title,
 * reads the files and passes everything to the submitter. Paths are normalised the same way when
 * added and when removed, so both compare equal strings. File bytes are read only at send time, so
 * a file edited after it was chosen goes out as it is then.
 */
#include "Form/BugReportForm.h"

#include "Common/Unicode.h"
#include "Form/AttachmentFiles.h"
#include "Reporter/Bravik.h"

#include <QDir>
#include <QFileInfo>

namespace bravik {
namespace {

QString normalizedPath(const QString& path) {
    // Makes the path absolute against the working directory, then folds "." and ".." and doubled
    // separators: "/tmp/../tmp//a.log" becomes "/tmp/a.log". Links are not resolved, so two links
    // to one file stay two entries.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

BugReportForm::BugReportForm(QObject* parent)
    : QObject(parent),
      submitter_([](const QString& title, const QString& description, bool includeLogs,
                    std::vector<AttachmentData> attachments, Metadata metadata) {
          Bravik::shared().submitInBackground(title, description, includeLogs,
                                              std::move(attachments), std::move(metadata));
      }) {}

void BugReportForm::setTitle(const QString& title) {
    if (title != title_) {
        title_ = title;
        emit changed();
    }
}

void BugReportForm::setDescription(const QString& description) {
    if (description != description_) {
        description_ = description;
        emit changed();
    }
}

// The reporter trims the same way, so a title the form would send is never dropped there.
QString BugReportForm::trimmedTitle() const {
    return QString::fromStdString(ostrel::unicode::trimWhitespaceAndNewlines(title_.toStdString()));
}

bool BugReportForm::canSend() const {
    return !trimmedTitle().isEmpty();
}

void BugReportForm::importFiles(const QStringList& paths) {
    // The error is cleared first, so it describes only this import; an empty list, as from a
    // cancelled dialog, therefore clears a shown error.
    attachmentError_.reset();
    for (const QString& chosen : paths) {
        // The limit is checked before each path, and refused files do not count toward it: with 9
        // attached and 3 chosen, the first is taken and the second stops the loop.
        if (attachments_.size() >= maxAttachments) {
            attachmentError_ = QStringLiteral("Maximum of %1 attachments.").arg(maxAttachments);
            break;
        }
        const QString path = normalizedPath(chosen);
        const QString name = AttachmentFiles::fileName(path);
        const AttachmentFiles::Facts facts = AttachmentFiles::inspect(path);
        if (facts.kind == AttachmentFiles::Kind::other) {
            attachmentError_ = name + QStringLiteral(" is not a regular file.");
            continue;
        }
        // A file whose kind is unreadable passes both checks and is kept; attachmentPayloads drops
        // it later if it still cannot be read.
        if (facts.kind == AttachmentFiles::Kind::regular && facts.size > maxAttachmentBytes) {
            attachmentError_ = name + QStringLiteral(" exceeds the 50 MB limit.");
            continue;
        }
        if (!attachments_.contains(path)) {
            attachments_.append(path);
        }
    }
    // Emitted even when nothing was added, so a new refusal message still reaches the view.
    emit changed();
}

void BugReportForm::removeAttachment(const QString& path) {
    // Normalising here lets a caller pass the path in any form that cleans to the stored one; the
    // removal count decides whether anything changed.
    if (attachments_.removeAll(normalizedPath(path)) > 0) {
        emit changed();
    }
}

std::vector<AttachmentData> BugReportForm::attachmentPayloads() const {
    std::vector<AttachmentData> payloads;
    for (const QString& path : attachments_) {
        // Each file is read again here, so one deleted or replaced by a non-regular file since
        // import is skipped.
        if (auto bytes = AttachmentFiles::readRegularFile(path)) {
            payloads.push_back({AttachmentFiles::fileName(path),
                                Bravik::mimeType(AttachmentFiles::pathExtension(path)),
                                std::move(*bytes)});
        }
    }
    return payloads;
}

bool BugReportForm::send() {
    const QString title = trimmedTitle();
    if (title.isEmpty()) {
        return false;
    }
    submitter_(title, description_, true, attachmentPayloads(), {});
    return true;
}

} // namespace bravik
