#pragma once

#include "Form/BugReportForm.h"
#include "Form/ReportPalette.h"

#include <QDialog>
#include <QStringList>
#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace bravik {

class TerminalButton;

// The bug-report form, a window-modal dialog that looks like a terminal: a summary, a
// description, the note that the log goes along, up to ten files, and "[ cancel ]" and
// "[ send ]". Send hands the report to the form's submitter (by default the shared reporter's
// background submission) and closes at once; the upload's outcome never comes back here.
// Escape cancels; Return sends while sending is possible. It paints with its own palette,
// dark or light after the application's, and recolours when that changes.
class BugReportView : public QDialog {
    Q_OBJECT

public:
    // Shows a file chooser and calls `chosen` with the chosen paths (none when cancelled).
    using FileChooser =
        std::function<void(QWidget* parent, std::function<void(const QStringList&)> chosen)>;

    // `onSubmitted` runs once the report is handed over, `onCancelled` on cancel; each just
    // before the form closes. Either may be empty.
    explicit BugReportView(std::function<void()> onSubmitted = {},
                           std::function<void()> onCancelled = {}, QWidget* parent = nullptr);

    BugReportForm& form() { return form_; }
    void setFileChooser(FileChooser chooser) { chooseFiles_ = std::move(chooser); }
    const ReportPalette& reportPalette() const { return palette_; }

    // What "[ send ]" and "[ cancel ]" do.
    void send();
    void cancel();
    // Closes the form without running either callback (its presenter took it away).
    void dismiss();
    // Escape, and closing the window, cancel.
    void reject() override;

protected:
    bool event(QEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildBody();
    QWidget* buildFooter();
    QWidget* section(const QString& label, const QString& hint, QWidget* content);
    QWidget* buildAttachments();
    void addFiles();
    void refresh();
    void rebuildAttachmentRows();
    void applyPalette();

    BugReportForm form_;
    std::function<void()> onSubmitted_;
    std::function<void()> onCancelled_;
    FileChooser chooseFiles_;
    ReportPalette palette_;

    QLineEdit* summary_ = nullptr;
    QPlainTextEdit* description_ = nullptr;
    QScrollArea* attachmentList_ = nullptr;
    QVBoxLayout* attachmentRows_ = nullptr;
    QStringList shownAttachments_;
    QPushButton* addFileButton_ = nullptr;
    QLabel* errorLine_ = nullptr;
    TerminalButton* sendButton_ = nullptr;
};

} // namespace bravik
