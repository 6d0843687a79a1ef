#pragma once

#include "AppShell/ShellWidgets.h"
#include "Backend/WireRecords.h"
#include "MainWindow/Theme.h"

class QToolButton;

namespace ostrel {

class ElidedLabel;
class Spinner;

// One attached file on a card: its kind's symbol, its name, its size, and a download button
// that a progress indicator replaces while it downloads. Only http and https links can be
// downloaded; the button of any other is disabled ("Download unavailable").
class AttachmentRow final : public Surface {
    Q_OBJECT

public:
    AttachmentRow(const BKAttachmentDTO& attachment, const QFont& font, int verticalPadding,
                  const Theme& theme, QWidget* parent = nullptr);

    const BKAttachmentDTO& attachment() const { return attachment_; }
    void setDownloading(bool downloading);
    bool isDownloading() const;
    QToolButton& downloadButton() const { return *download_; }
    QString shownName() const;

signals:
    void downloadRequested(const ostrel::BKAttachmentDTO& attachment);

private:
    BKAttachmentDTO attachment_;
    ElidedLabel* name_;
    QToolButton* download_;
    Spinner* spinner_;
};

} // namespace ostrel
