/*
 * Builds a window-modal dialog that shows a goal text, read-only, under a header row. The header
 * holds a document symbol, the title "Goal", and copy and close buttons. Its colours and fonts
 * come from the theme, and the text sits on a darkened copy of the background. The copy button
 * puts the text given at construction on the clipboard, and the close button rejects the dialog.
 */
#include "TerminalTabs/GoalSheet.h"

#include "Runtime/Icons.h"
#include "TerminalTabs/UnderlinedPanel.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace ostrel {
namespace {

constexpr QSize minimumSheetSize{760, 520};
// The same inset sets the header's side margins and the text document's margin, so the title and
// the text line up.
constexpr int inset = 14;
constexpr double textBackdropOpacity = 0.34;

} // namespace

GoalSheet::GoalSheet(const QString& goalText, const Theme& theme, QWidget* parent)
    : QDialog(parent), copyButton_(new QToolButton(this)), closeButton_(new QToolButton(this)),
      text_(new QPlainTextEdit(this)) {
    setWindowTitle(QStringLiteral("Goal"));
    // Blocks input only to the parent window and its ancestors, not to the whole application.
    setWindowModality(Qt::WindowModal);
    setMinimumSize(minimumSheetSize);
    setPalette(theme.palette());
    // Without this the palette's window colour would not be painted behind the sheet.
    setAutoFillBackground(true);

    auto* header = new UnderlinedPanel(this);
    header->setColors(theme.panel, theme.border, 1);
    auto* symbol = new QLabel(header);
    QFont titleFont = theme.monoCallout;
    titleFont.setWeight(QFont::DemiBold);
    // The symbol is sized to the height of the title's font, so the two match.
    Icons::setSymbol(*symbol, "doc.text", theme.textPrimary, QFontMetrics(titleFont).height());
    auto* title = new QLabel(QStringLiteral("Goal"), header);
    title->setFont(titleFont);
    setTextColor(*title, theme.textPrimary);
    Icons::setSymbol(*copyButton_, "doc.on.clipboard", theme.accent);
    copyButton_->setToolTip(QStringLiteral("Copy Goal"));
    Icons::setSymbol(*closeButton_, "xmark", theme.textSecondary);
    closeButton_->setToolTip(QStringLiteral("Close"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setSpacing(10);
    headerRow->setContentsMargins(inset, 10, inset, 10);
    headerRow->addWidget(symbol);
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    // Auto-raise keeps both buttons flat until the pointer is over them.
    for (QToolButton* button : {copyButton_, closeButton_}) {
        button->setAutoRaise(true);
        headerRow->addWidget(button);
    }

    // Black at 0.34 over the sheet's background.
    const QColor backdrop = QColor::fromRgbF(theme.background.redF() * (1 - textBackdropOpacity),
                                             theme.background.greenF() * (1 - textBackdropOpacity),
                                             theme.background.blueF() * (1 - textBackdropOpacity));
    // Each background channel is multiplied by 0.66. For example, a channel of 0.30 becomes 0.198.
    QPalette textPalette = theme.palette();
    textPalette.setColor(QPalette::Base, backdrop);
    textPalette.setColor(QPalette::Text, theme.textPrimary);
    text_->setPalette(textPalette);
    QFont textFont = theme.monoCaption;
    textFont.setWeight(QFont::Normal);
    text_->setFont(textFont);
    text_->setReadOnly(true);
    text_->setFrameShape(QFrame::NoFrame);
    text_->setPlainText(goalText);
    text_->document()->setDocumentMargin(inset);

    auto* column = new QVBoxLayout(this);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(header);
    // Stretch 1 gives the text all the height the header does not take.
    column->addWidget(text_, 1);

    // The text is captured by value, so the copy button always copies the text the sheet was
    // opened with.
    connect(copyButton_, &QToolButton::clicked, this, [goalText] {
        QClipboard* clipboard = QApplication::clipboard();
        clipboard->clear();
        clipboard->setText(goalText);
    });
    // Closing by the button rejects the dialog.
    connect(closeButton_, &QToolButton::clicked, this, &QDialog::reject);
}

} // namespace ostrel
