#pragma once

#include <QString>

// How an attached file is labelled in the report form.
namespace bravik::AttachmentLabels {

// The symbol of the file's kind by its extension, without regard to case: "photo", "video",
// "doc.richtext", "doc.text", or "doc" for anything else.
QString iconName(const QString& path);

// A file size as a file manager shows it, in decimal units: "Zero KB", "1 byte", "512 bytes",
// "13 KB", "52.4 MB", "1.25 GB".
QString fileSizeText(qint64 bytes);

} // namespace bravik::AttachmentLabels
