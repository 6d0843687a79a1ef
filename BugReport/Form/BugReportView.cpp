/*
 * Lays out the dialog as a header bar, a scrolling body and a footer bar, divided by one-pixel
 * rules, and keeps the widgets in step with the BugReportForm it owns. Typing flows one way, from
 * the fields into the form's setters. Each changed signal from the form runs refresh, which sets
 * which buttons are enabled, shows the latest attachment error, and rebuilds the attachment rows
 * only when the list differs from the one shown. Colours come from a ReportPalette taken from the
 * application palette and are applied through a style sheet; when the application palette changes,
 * the palette is taken again and the rows are rebuilt so their icons are redrawn.
 */
#include "Form/BugReportView.h"

#include "Form/AttachmentRow.h"
#include "Form/ReportStyle.h"
#include "Form/TerminalButton.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace bravik {
namespace {

using ReportStyle::TextStyle;

constexpr int horizontalPadding = 28;
constexpr int attachmentListHeight = 160;

QLabel* label(const QString& text, TextStyle style, const char* role = "primaryText",
              QFont::Weight weight = QFont::Normal) {
    // Plain text format keeps glyphs such as ">" and "<" from being read as markup; the role
    // becomes the object name that the style sheet can select.
    auto* made = new QLabel(text);
    made->setObjectName(QString::fromLatin1(role));
    made->setFont(ReportStyle::font(style, weight));
    made->setTextFormat(Qt::PlainText);
    return made;
}

// A header or footer bar: a row on the bar colour.
QHBoxLayout* bar(QWidget*& made, int verticalPadding, int spacing) {
    // The bar widget is passed back through the reference because the return value is its row. A
    // plain QWidget paints a style-sheet background only with WA_StyledBackground set.
    made = new QWidget;
    made->setObjectName(QStringLiteral("reportBar"));
    made->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(made);
    row->setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding);
    row->setSpacing(spacing);
    return row;
}

QFrame* rule() {
    auto* line = new QFrame;
    line->setObjectName(QStringLiteral("reportRule"));
    line->setFixedHeight(1);
    return line;
}

void chooseWithDialog(QWidget* parent, std::function<void(const QStringList&)> chosen) {
    // The dialog opens without blocking; WA_DeleteOnClose frees it once it finishes. The
    // connection uses the parent as its context, so no callback runs after the parent is
    // destroyed.
    auto* dialog = new QFileDialog(parent, QStringLiteral("Attach files"));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilters({
        QStringLiteral("All files (*)"),
        QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.heic *.webp)"),
        QStringLiteral("Movies (*.mov *.mp4 *.m4v)"),
        QStringLiteral("PDF documents (*.pdf)"),
        QStringLiteral("Text (*.txt *.log *.csv)"),
        QStringLiteral("JSON (*.json)"),
    });
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::finished, parent, [dialog, chosen](int result) {
        // A cancel yields an empty list, which still reaches importFiles and so clears any earlier
        // error.
        chosen(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList());
    });
    dialog->open();
}

} // namespace

BugReportView::BugReportView(std::function<void()> onSubmitted, std::function<void()> onCancelled,
                             QWidget* parent)
    : QDialog(parent), onSubmitted_(std::move(onSubmitted)), onCancelled_(std::move(onCancelled)),
      chooseFiles_(chooseWithDialog), palette_(ReportPalette::matching(QApplication::palette())) {
    setObjectName(QStringLiteral("reportForm"));
    setWindowTitle(QStringLiteral("report-bug"));
    // Window modality blocks input only to the parent's window, not to the rest of the
    // application.
    setWindowModality(Qt::WindowModal);
    setMinimumSize(540, 620);
    resize(580, 660);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());
    layout->addWidget(rule());
    layout->addWidget(buildBody(), 1);
    layout->addWidget(rule());
    layout->addWidget(buildFooter());

    // This follows the build calls because refresh and applyPalette touch the buttons, the fields
    // and the row layout that those calls create.
    connect(&form_, &BugReportForm::changed, this, &BugReportView::refresh);
    applyPalette();
    refresh();
    summary_->setFocus();
}

QWidget* BugReportView::buildHeader() {
    QWidget* header = nullptr;
    auto* row = bar(header, 18, 10);
    row->addWidget(label(QStringLiteral(">"), TextStyle::headline, "promptGlyph"));
    row->addWidget(label(QStringLiteral("report-bug"), TextStyle::headline));
    row->addWidget(
        label(QStringLiteral("quenby will investigate asap"), TextStyle::subheadline, "mutedText"));
    row->addStretch();
    return header;
}

// Each section reads like a shell line: a "$" prompt and the name, the content under it, and an
// optional hint prefixed "// " that wraps.
QWidget* BugReportView::section(const QString& name, const QString& hint, QWidget* content) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* prompt = new QHBoxLayout;
    prompt->setSpacing(6);
    prompt->addWidget(
        label(QStringLiteral("$"), TextStyle::subheadline, "promptGlyph", QFont::DemiBold));
    prompt->addWidget(label(name, TextStyle::subheadline, "primaryText", QFont::DemiBold));
    prompt->addStretch();
    column->addLayout(prompt);
    column->addWidget(content);
    if (!hint.isEmpty()) {
        auto* comment = label(QStringLiteral("// ") + hint, TextStyle::caption, "mutedText");
        comment->setWordWrap(true);
        column->addWidget(comment);
    }
    return box;
}

QWidget* BugReportView::buildBody() {
    summary_ = new QLineEdit;
    summary_->setObjectName(QStringLiteral("summaryField"));
    summary_->setFont(ReportStyle::font(TextStyle::body));
    summary_->setPlaceholderText(QStringLiteral("short summary"));
    // setTitle ignores an unchanged value, so the field's first empty signal emits nothing.
    connect(summary_, &QLineEdit::textChanged, &form_, &BugReportForm::setTitle);

    description_ = new QPlainTextEdit;
    description_->setObjectName(QStringLiteral("descriptionBox"));
    description_->setFont(ReportStyle::font(TextStyle::body));
    description_->setPlaceholderText(QStringLiteral("describe what happened..."));
    description_->setMinimumHeight(160);
    // QPlainTextEdit::textChanged carries no text, so the lambda reads the whole document on every
    // edit.
    connect(description_, &QPlainTextEdit::textChanged, this,
            [this] { form_.setDescription(description_->toPlainText()); });

    auto* logs = new QFrame;
    logs->setObjectName(QStringLiteral("logsBox"));
    auto* logsRow = new QHBoxLayout(logs);
    logsRow->setContentsMargins(12, 10, 12, 10);
    logsRow->setSpacing(10);
    auto* dot = new QLabel(QStringLiteral("●")); // the platform's default font
    dot->setObjectName(QStringLiteral("promptGlyph"));
    logsRow->addWidget(dot);
    logsRow->addWidget(label(QStringLiteral("attached automatically"), TextStyle::body));
    logsRow->addStretch();

    // Starts empty; refresh shows or hides it from the form's error.
    errorLine_ = label({}, TextStyle::footnote, "errorText");
    errorLine_->setWordWrap(true);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("reportScrollContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(horizontalPadding, 24, horizontalPadding, 40);
    column->setSpacing(22);
    column->addWidget(section(QStringLiteral("title"), {}, summary_));
    column->addWidget(section(
        QStringLiteral("description"),
        QStringLiteral("steps to reproduce, what you expected, what you saw."), description_));
    column->addWidget(section(QStringLiteral("logs"),
                              QStringLiteral("last hour of this application's log"), logs));
    column->addWidget(section(
        QStringLiteral("attachments"),
        QStringLiteral("optional. up to %1 files, 50 MB each.").arg(BugReportForm::maxAttachments),
        buildAttachments()));
    column->addWidget(errorLine_);
    column->addStretch();

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("reportScroll"));
    // A resizable widget follows the viewport's width, and with the horizontal bar off, content
    // never scrolls sideways; it wraps or elides instead.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    return scroll;
}

QWidget* BugReportView::buildAttachments() {
    auto* rows = new QWidget;
    rows->setObjectName(QStringLiteral("attachmentListContent"));
    attachmentRows_ = new QVBoxLayout(rows);
    attachmentRows_->setContentsMargins(0, 2, 0, 2);
    attachmentRows_->setSpacing(6);
    attachmentList_ = new QScrollArea;
    attachmentList_->setObjectName(QStringLiteral("attachmentList"));
    attachmentList_->setWidgetResizable(true);
    attachmentList_->setFrameShape(QFrame::NoFrame);
    attachmentList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    attachmentList_->setWidget(rows);
    // Hidden until rebuildAttachmentRows finds at least one path.
    attachmentList_->hide();

    addFileButton_ = new QPushButton;
    addFileButton_->setObjectName(QStringLiteral("addFileButton"));
    addFileButton_->setAutoDefault(false);
    addFileButton_->setCursor(Qt::PointingHandCursor);
    // The layout lets the button show two labels with different roles. They ignore the mouse so
    // that clicks pass through to the button.
    auto* buttonRow = new QHBoxLayout(addFileButton_);
    buttonRow->setContentsMargins(12, 8, 12, 8);
    buttonRow->setSpacing(8);
    for (auto* part : {label(QStringLiteral("[+]"), TextStyle::callout, "promptGlyph"),
                       label(QStringLiteral("add file"), TextStyle::callout)}) {
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        buttonRow->addWidget(part);
    }
    // A button without text of its own does not size itself to its children, so it is fixed to the
    // size its layout needs.
    addFileButton_->setFixedSize(buttonRow->sizeHint());
    connect(addFileButton_, &QPushButton::clicked, this, &BugReportView::addFiles);

    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(attachmentList_);
    column->addWidget(addFileButton_, 0, Qt::AlignLeft);
    return box;
}

QWidget* BugReportView::buildFooter() {
    QWidget* footer = nullptr;
    auto* row = bar(footer, 20, 12);
    row->addStretch();
    auto* cancelButton =
        new TerminalButton(QStringLiteral("[ cancel ]"), QStringLiteral("cancelButton"));
    connect(cancelButton, &QPushButton::clicked, this, &BugReportView::cancel);
    row->addWidget(cancelButton);
    sendButton_ = new TerminalButton(QStringLiteral("[ send ]"), QStringLiteral("sendButton"));
    sendButton_->setDefault(true); // Return, while it is enabled
    connect(sendButton_, &QPushButton::clicked, this, &BugReportView::send);
    row->addWidget(sendButton_);
    return footer;
}

void BugReportView::addFiles() {
    // The QPointer guards a chooser that is replaced and may call back after the view, and with it
    // the form, is destroyed.
    chooseFiles_(this, [form = QPointer(&form_)](const QStringList& paths) {
        if (form) {
            form->importFiles(paths);
        }
    });
}

void BugReportView::refresh() {
    // Everything is recomputed from the form, so refresh can run any number of times in any order.
    sendButton_->setEnabled(form_.canSend());
    addFileButton_->setEnabled(form_.canAddFiles());
    const auto& error = form_.attachmentError();
    errorLine_->setVisible(error.has_value());
    errorLine_->setText(error ? QStringLiteral("! ") + *error : QString());
    // Title and description edits also emit changed, so comparing the lists keeps each keystroke
    // from rebuilding the rows.
    if (form_.attachments() != shownAttachments_) {
        rebuildAttachmentRows();
    }
}

void BugReportView::rebuildAttachmentRows() {
    shownAttachments_ = form_.attachments();
    // Taking index 0 until none is left empties the layout; deleting the item frees only its
    // layout entry, not the widget.
    while (QLayoutItem* item = attachmentRows_->takeAt(0)) {
        // Later: the click that removes a row is still running inside it.
        item->widget()->deleteLater();
        delete item;
    }
    for (const QString& path : shownAttachments_) {
        auto* row = new AttachmentRow(
            path, palette_, [this](const QString& removed) { form_.removeAttachment(removed); });
        attachmentRows_->addWidget(row);
        row->show(); // now, not later, so that the height below counts it
    }
    attachmentList_->setVisible(!shownAttachments_.isEmpty());
    // Activating now updates the size hint for the new rows. Their height is capped at 160: two
    // short rows get exactly their height, and eleven would scroll inside 160.
    attachmentRows_->activate();
    attachmentList_->setFixedHeight(
        std::min(attachmentRows_->sizeHint().height(), attachmentListHeight));
}

void BugReportView::send() {
    // The form refuses a blank title, and then the dialog stays open with nothing called.
    if (!form_.send()) {
        return;
    }
    if (onSubmitted_) {
        onSubmitted_();
    }
    // The callback runs first, so it sees the dialog still open.
    done(QDialog::Accepted);
}

void BugReportView::cancel() {
    if (onCancelled_) {
        onCancelled_();
    }
    // done does not call reject, so the override below does not loop back here.
    done(QDialog::Rejected);
}

void BugReportView::dismiss() {
    // Calling done directly, not reject, is what skips onCancelled.
    done(QDialog::Rejected);
}

void BugReportView::reject() {
    cancel();
}

bool BugReportView::event(QEvent* event) {
    // The palette is rebuilt before the base class handles the event.
    if (event->type() == QEvent::ApplicationPaletteChange) {
        applyPalette();
    }
    return QDialog::event(event);
}

void BugReportView::applyPalette() {
    palette_ = ReportPalette::matching(QApplication::palette());
    setStyleSheet(ReportStyle::styleSheet(palette_));
    // Placeholder colour is set through each field's QPalette, so the hint text in the empty
    // fields takes the muted colour.
    for (QWidget* field : std::initializer_list<QWidget*>{summary_, description_}) {
        QPalette colours = field->palette();
        colours.setColor(QPalette::PlaceholderText, palette_.muted);
        field->setPalette(colours);
    }
    // Rebuilding redraws the icons in the muted colour; the refresh after it then finds the lists
    // equal and does not rebuild again.
    rebuildAttachmentRows(); // the icons take the new colour
    refresh();
}

} // namespace bravik
