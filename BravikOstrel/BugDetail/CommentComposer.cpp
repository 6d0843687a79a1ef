/*
 * Holds the comment composer's widgets and keeps them in the state the detail pane pushes in: the
 * text, the pending file rows, whether a post is running and whether posting is allowed. It
 * decides nothing itself. Button clicks, the shortcut, editor edits and each row's remove button
 * are only forwarded as signals, and the pane answers through setText, setPendingFiles, setPosting
 * and setCanPost. pendingButtons_ pairs each shown path with its remove button, so shownFiles and
 * removeButtons report them in row order.
 */
#include "BugDetail/CommentComposer.h"

#include "AppShell/Spinner.h"
#include "BugDetail/DetailButtons.h"
#include "BugDetail/PlaceholderTextEditor.h"
#include "Runtime/Icons.h"
#include "TerminalTabs/ElidedText.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace ostrel {

CommentComposer::CommentComposer(const Theme& theme, QWidget* parent)
    : Surface(theme.panel, parent), theme_(theme),
      editor_(new PlaceholderTextEditor(QStringLiteral("Write a comment"), 92, theme, this)),
      pending_(new QWidget(this)) {
    setRoundedOutline(theme.border, 6);
    pendingRows_ = new QVBoxLayout(pending_);
    pendingRows_->setContentsMargins(0, 0, 0, 0);
    pendingRows_->setSpacing(6);
    pending_->hide();

    attach_ = DetailButtons::bordered(theme, "paperclip", QStringLiteral("Attach File"),
                                      QStringLiteral("Attach File"), this);
    spinner_ = new Spinner(QFontMetrics(theme.font(TextStyle::callout)).height(),
                           theme.textSecondary, this);
    spinner_->hide();
    post_ = DetailButtons::bordered(theme, "paperplane.fill", QStringLiteral("Post Comment"),
                                    QStringLiteral("Post Comment"), this);
    // Posting starts disabled and stays so until the pane calls setCanPost.
    post_->setEnabled(false);
    postShortcut_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    // Ctrl+Return fires only while focus is inside the composer, for example in the editor.
    postShortcut_->setContext(Qt::WidgetWithChildrenShortcut);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addWidget(attach_);
    buttons->addStretch(1);
    buttons->addWidget(spinner_);
    buttons->addWidget(post_);
    auto* card = new QVBoxLayout(this);
    card->setContentsMargins(12, 12, 12, 12);
    card->setSpacing(10);
    card->addWidget(editor_);
    card->addWidget(pending_);
    card->addLayout(buttons);

    connect(editor_, &PlaceholderTextEditor::textChanged, this, &CommentComposer::textChanged);
    connect(attach_, &QPushButton::clicked, this, &CommentComposer::attachRequested);
    connect(post_, &QPushButton::clicked, this, &CommentComposer::postRequested);
    // The button's rule holds for the key too.
    connect(postShortcut_, &QShortcut::activated, this, [this] {
        // A disabled button ignores clicks, but a shortcut does not, so the button's state is
        // checked here.
        if (post_->isEnabled()) {
            emit postRequested();
        }
    });
}

QString CommentComposer::text() const {
    return editor_->text();
}

void CommentComposer::setText(const QString& text) {
    editor_->setText(text);
}

void CommentComposer::setPendingFiles(const QStringList& paths) {
    // If the paths are unchanged, nothing is rebuilt, so repeated refreshes keep the same rows and
    // remove buttons.
    if (paths == shownFiles()) {
        return;
    }
    // takeAt(0) returns null once the layout is empty, which ends the loop. Deleting each row
    // widget also deletes its children.
    while (QLayoutItem* item = pendingRows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The list is cleared together with the rows, so no pointer to a deleted button is kept.
    pendingButtons_.clear();
    const QFont font = theme_.font(TextStyle::caption);
    for (const QString& path : paths) {
        auto* row = new Surface(theme_.panel, pending_);
        row->setRoundedOutline(theme_.border, 6);
        auto* symbol = new QLabel(row);
        Icons::setSymbol(*symbol, "paperclip", theme_.attachmentTint, QFontMetrics(font).height());
        auto* name = new ElidedLabel(Qt::ElideRight, row);
        name->setFont(font);
        setTextColor(*name, theme_.textPrimary);
        name->setFullText(QFileInfo(path).fileName());
        auto* remove = DetailButtons::plainSymbol(theme_, "xmark.circle.fill", theme_.textSecondary,
                                                  QStringLiteral("Remove Attachment"),
                                                  QFontMetrics(font).height(), row);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(10, 6, 10, 6);
        layout->setSpacing(8);
        layout->addWidget(symbol);
        layout->addWidget(name, 1);
        layout->addWidget(remove);
        // The path is captured by value. The signal carries the full path, while the label shows
        // only the file name.
        connect(remove, &QToolButton::clicked, this, [this, path] { emit removeRequested(path); });
        pendingButtons_.emplace_back(path, remove);
        pendingRows_->addWidget(row);
    }
    // The container is hidden when there are no files, so it takes no space.
    pending_->setVisible(!paths.isEmpty());
}

void CommentComposer::setPosting(bool posting) {
    spinner_->setVisible(posting);
    // Posting leaves the post button alone; that stays the job of setCanPost.
    attach_->setEnabled(!posting);
}

void CommentComposer::setCanPost(bool canPost) {
    post_->setEnabled(canPost);
}

std::vector<QToolButton*> CommentComposer::removeButtons() const {
    std::vector<QToolButton*> buttons;
    for (const auto& [path, button] : pendingButtons_) {
        buttons.push_back(button);
    }
    return buttons;
}

QStringList CommentComposer::shownFiles() const {
    QStringList paths;
    for (const auto& [path, button] : pendingButtons_) {
        paths.append(path);
    }
    return paths;
}

} // namespace ostrel
