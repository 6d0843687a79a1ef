/*
 * A terminal widget that draws a TerminalSurface's screen and scroll-back and turns keys, mouse,
 * wheel and clipboard actions into input for it. feed hands output bytes to a TerminalWorker, and
 * sendInput queues closures that the worker runs against the surface. The worker's changed signal
 * makes takeChanges copy the screen into screen_, forward replies and mark rows dirty. Dirty rows
 * are merged and repainted through a single-shot timer at most about every 16 ms, and paintRow
 * renders one view row with scroll offset, selection and cursor applied. Resizing refits columns
 * and rows to the font's cell size and reports the new size after a delay.
 */
#include "TerminalTabs/TerminalView.h"

#include "Runtime/Shortcuts.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace ostrel {
namespace {

// Damaged rows are repainted at most this often.
constexpr int repaintIntervalMs = 16;
// Each fit restarts this single-shot delay, so a drag reports only the size it ends on.
constexpr std::chrono::milliseconds defaultSizeReportDelay{30};
// Scroll-back lines moved per wheel notch.
constexpr int wheelLines = 3;

struct SpecialKey {
    int qtKey;
    TerminalKey key;
};

// Keys sent to the surface as named keys. Return and keypad Enter both map to enter, and Backtab
// maps to tab, with Shift added in keyPressEvent.
constexpr std::array specialKeys{
    SpecialKey{Qt::Key_Return, TerminalKey::enter},
    SpecialKey{Qt::Key_Enter, TerminalKey::enter},
    SpecialKey{Qt::Key_Tab, TerminalKey::tab},
    SpecialKey{Qt::Key_Backtab, TerminalKey::tab},
    SpecialKey{Qt::Key_Backspace, TerminalKey::backspace},
    SpecialKey{Qt::Key_Escape, TerminalKey::escape},
    SpecialKey{Qt::Key_Up, TerminalKey::up},
    SpecialKey{Qt::Key_Down, TerminalKey::down},
    SpecialKey{Qt::Key_Left, TerminalKey::left},
    SpecialKey{Qt::Key_Right, TerminalKey::right},
    SpecialKey{Qt::Key_Insert, TerminalKey::insert},
    SpecialKey{Qt::Key_Delete, TerminalKey::deleteKey},
    SpecialKey{Qt::Key_Home, TerminalKey::home},
    SpecialKey{Qt::Key_End, TerminalKey::end},
    SpecialKey{Qt::Key_PageUp, TerminalKey::pageUp},
    SpecialKey{Qt::Key_PageDown, TerminalKey::pageDown},
};

// Translates Qt modifiers into the surface's flags. Alt counts only with altAsMeta; otherwise it
// is left out, and the text Qt produced for the key is sent as it is.
unsigned modifiersOf(Qt::KeyboardModifiers modifiers, bool altAsMeta) {
    unsigned result = noModifier;
    if (modifiers & Qt::ShiftModifier) {
        result |= shiftModifier;
    }
    if (modifiers & Qt::ControlModifier) {
        result |= controlModifier;
    }
    if (altAsMeta && (modifiers & Qt::AltModifier)) {
        result |= altModifier;
    }
    return result;
}

// Button numbers for mouse reports: 1 left, 2 middle, 3 right. 0 marks an unreported button, which
// reportsMouseTo rejects.
int terminalButton(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton:
        return 1;
    case Qt::MiddleButton:
        return 2;
    case Qt::RightButton:
        return 3;
    default:
        return 0;
    }
}

// Ctrl+Tab leaves the terminal forwards, Ctrl+Shift+Tab backwards (Shift+Tab may come as
// Backtab); none for other keys.
std::optional<bool> leavesForwards(const QKeyEvent& event) {
    // No Ctrl, or Ctrl together with Alt, leaves the key to the terminal.
    if (!(event.modifiers() & Qt::ControlModifier) || (event.modifiers() & Qt::AltModifier)) {
        return std::nullopt;
    }
    if (event.key() == Qt::Key_Backtab) {
        return false;
    }
    if (event.key() == Qt::Key_Tab) {
        return !(event.modifiers() & Qt::ShiftModifier);
    }
    return std::nullopt;
}

// Requires exactly Ctrl+Shift, so plain Ctrl+C and Ctrl+V still go to the program as control keys.
bool isCopyOrPaste(const QKeyEvent& event) {
    return event.modifiers() == (Qt::ControlModifier | Qt::ShiftModifier) &&
           (event.key() == Qt::Key_C || event.key() == Qt::Key_V);
}

QColor fromTerminal(const TerminalColor& color) {
    return QColor(color.red, color.green, color.blue);
}

} // namespace

TerminalView::TerminalView(QWidget* parent) : QWidget(parent), worker_(1, 1) {
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent fills its whole rect with the background itself, so Qt need not clear the widget
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, move events arrive only while a button is held, which is all that
    // mouseMoveEvent needs for drags and selection.
    setMouseTracking(false);
    setTerminalFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    repaintTimer_.setSingleShot(true);
    connect(&repaintTimer_, &QTimer::timeout, this, &TerminalView::repaintDirtyRows);
    sizeReportTimer_.setSingleShot(true);
    sizeReportTimer_.setInterval(defaultSizeReportDelay);
    // The delayed report sends size_ as it is when the timer fires, which is the size last set by
    // resizeTerminal.
    connect(&sizeReportTimer_, &QTimer::timeout, this,
            [this] { emit sizeChanged(size_.first, size_.second); });
    connect(&worker_, &TerminalWorker::changed, this, &TerminalView::takeChanges);
    sinceRepaint_.start();
    // Takes whatever state the worker already has, so screen_ is filled before the first paint.
    takeChanges();
}

void TerminalView::setTerminalFont(const QFont& font) {
    font_ = font;
    font_.setStyleHint(QFont::Monospace);
    font_.setKerning(false);
    // Styled variants are cached in fontFor; clearing the cache makes them rebuild from the new
    // font.
    styledFonts_ = {};
    updateMetrics();
    // Before the first resize there is no real size to fit, so only the metrics change;
    // resizeEvent fits the terminal later.
    if (testAttribute(Qt::WA_Resized)) {
        fitTerminalToWidget();
    }
    update();
}

void TerminalView::setColors(const TerminalColors& colors) {
    colors_ = colors;
    // The bold-as-bright setting belongs to the surface, so it goes through the input queue like
    // any other change to it.
    sendInput([bright = colors.boldAsBright](TerminalSurface& surface) {
        surface.setBoldAsBright(bright);
    });
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, colors.background);
    setPalette(palette);
    update();
}

void TerminalView::setSizeReportDelay(std::chrono::milliseconds delay) {
    sizeReportTimer_.setInterval(delay);
}

void TerminalView::feed(std::string_view bytes) {
    // fedBytes_ counts bytes handed over and shownBytes_ the bytes that takeChanges reports as
    // parsed; the difference is output still inside the worker.
    fedBytes_ += bytes.size();
    worker_.feed(bytes);
}

void TerminalView::resizeTerminal(int columns, int rows) {
    // size_ stores the size as the surface holds it (heldSize), so the comparison in
    // fitTerminalToWidget matches the surface's own size.
    size_ = TerminalSurface::heldSize(columns, rows);
    sendInput([=](TerminalSurface& surface) { surface.resize(columns, rows); });
    update();
}

QSize TerminalView::sizeHint() const {
    // 80 columns by 24 rows at the current cell size, plus the margin on both sides.
    return QSize(static_cast<int>(std::ceil(cellWidth_ * 80)) + 2 * horizontalMargin,
                 static_cast<int>(std::ceil(cellHeight_ * 24)));
}

QString TerminalView::selectedText() const {
    // Anchor and end are boundaries between cells, in either order. No selection, or an empty one,
    // gives an empty string.
    if (!selectionAnchor_ || !selectionEnd_ || *selectionAnchor_ == *selectionEnd_) {
        return {};
    }
    const TextPosition start = std::min(*selectionAnchor_, *selectionEnd_);
    const TextPosition end = std::max(*selectionAnchor_, *selectionEnd_);
    QStringList lines;
    for (long long line = start.line; line <= end.line; ++line) {
        const int from = line == start.line ? start.column : 0;
        const int to = line == end.line ? end.column : screen_.columns;
        lines.append(QString::fromStdString(lineNumbered(line).text(from, to)));
    }
    return lines.join(QLatin1Char('\n'));
}

bool TerminalView::event(QEvent* event) {
    // Accepting ShortcutOverride keeps application shortcuts from taking keys the terminal keeps,
    // including Ctrl+Shift+C/V; those keys then arrive in keyPressEvent.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (Shortcuts::terminalKeepsKey(key->keyCombination()) || isCopyOrPaste(*key)) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void TerminalView::paintEvent(QPaintEvent* event) {
    sinceRepaint_.restart();
    QPainter painter(this);
    painter.fillRect(event->rect(), colors_.background);
    // Only the rows the damaged rect touches are drawn. Example: with a cell height of 18 and a
    // rect from y 40 to 75, rows 2 to 4 are painted.
    const int first = std::max(0, static_cast<int>(event->rect().top() / cellHeight_));
    const int last =
        std::min(screen_.rows - 1, static_cast<int>(event->rect().bottom() / cellHeight_));
    // Text starts after the left margin; the fill above has already covered the margin with the
    // background.
    painter.translate(horizontalMargin, 0);
    for (int row = first; row <= last; ++row) {
        paintRow(painter, row);
    }
}

void TerminalView::paintRow(QPainter& painter, int row) {
    const TerminalLine line = lineAtViewRow(row);
    const qreal top = row * cellHeight_;
    // Absolute line number of this view row; a positive scrollOffset_ moves the view up into the
    // scroll-back.
    const long long textLine = screen_.firstLine - scrollOffset_ + row;
    std::optional<TextPosition> selectionStart;
    std::optional<TextPosition> selectionStop;
    if (selectionAnchor_ && selectionEnd_) {
        selectionStart = std::min(*selectionAnchor_, *selectionEnd_);
        selectionStop = std::max(*selectionAnchor_, *selectionEnd_);
    }
    const TerminalCursor cursor = screen_.cursor;
    // The cursor is drawn only on the live screen (no scroll offset) and only on its own row.
    const bool cursorHere = scrollOffset_ == 0 && cursor.visible && cursor.row == row;
    const int columns = std::min(screen_.columns, static_cast<int>(line.cells.size()));

    struct Style {
        QColor foreground;
        QColor background;
        std::uint8_t attributes = 0;
    };
    const auto styleOf = [&](int column) {
        const TerminalCell& cell = line.cells[static_cast<std::size_t>(column)];
        Style style{resolved(cell.foreground, true), resolved(cell.background, false),
                    cell.attributes};
        if (cell.attributes & TerminalCell::reverse) {
            std::swap(style.foreground, style.background);
        }
        const TextPosition here{textLine, column};
        // Selected cells run from the start boundary inclusive to the stop boundary exclusive,
        // compared as (line, column) positions.
        if (selectionStart && *selectionStart < *selectionStop && !(here < *selectionStart) &&
            here < *selectionStop) {
            style.background = colors_.selectionBackground;
        }
        // With focus the cursor is a filled block in the caret colours; without focus an outline
        // is drawn after the text.
        if (cursorHere && cursor.column == column && hasFocus()) {
            style.background = colors_.caret;
            style.foreground = colors_.caretText;
        }
        return style;
    };

    // Backgrounds in runs of one colour, then the text in runs of one style; a run of plain
    // ASCII is drawn at once, any other character in its own cell so the grid holds.
    std::vector<Style> styles;
    styles.reserve(static_cast<std::size_t>(columns));
    for (int column = 0; column < columns; ++column) {
        styles.push_back(styleOf(column));
    }
    // First pass: adjacent cells of one background become one rectangle. Runs of the default
    // background are skipped because paintEvent already filled them.
    for (int column = 0; column < columns;) {
        int end = column + 1;
        while (end < columns && styles[end].background == styles[column].background) {
            ++end;
        }
        if (styles[column].background != colors_.background) {
            painter.fillRect(
                QRectF(column * cellWidth_, top, (end - column) * cellWidth_, cellHeight_),
                styles[column].background);
        }
        column = end;
    }
    auto combining = line.combining.begin();
    for (int column = 0; column < columns;) {
        const TerminalCell& cell = line.cells[static_cast<std::size_t>(column)];
        // Continuation cells of wide characters (width 0), empty cells and spaces draw no glyph;
        // their background is already painted.
        if (cell.width == 0 || cell.codepoint == 0 || cell.codepoint == U' ') {
            ++column;
            continue;
        }
        const Style& style = styles[static_cast<std::size_t>(column)];
        painter.setFont(fontFor(style.attributes));
        painter.setPen(style.foreground);
        QString text;
        int end = column;
        // An ASCII cell starts a run over the following single-width ASCII cells of the same
        // foreground and attributes, so a word takes one drawText call. Spaces inside the run are
        // drawn as part of it.
        if (cell.codepoint < 0x80) {
            while (end < columns) {
                const TerminalCell& next = line.cells[static_cast<std::size_t>(end)];
                const Style& nextStyle = styles[static_cast<std::size_t>(end)];
                if (next.codepoint >= 0x80 || next.width != 1 ||
                    nextStyle.foreground != style.foreground ||
                    nextStyle.attributes != style.attributes) {
                    break;
                }
                text += QLatin1Char(next.codepoint == 0 ? ' ' : static_cast<char>(next.codepoint));
                ++end;
            }
            // The marks iterator only moves forward across the row, skipping marks of earlier
            // columns.
            while (combining != line.combining.end() && combining->first < column) {
                ++combining;
            }
            // When a mark belongs to a cell inside the run, the run stops before that cell, so the
            // base and its mark are later drawn together on the single-cell path. Example: a run
            // over columns 3 to 7 with a mark at 5 draws 3 and 4 now. A mark on the run's first
            // cell leaves end equal to column.
            if (combining != line.combining.end() && combining->first < end) {
                end = combining->first; // a mark follows: draw up to its base cell alone
                text.truncate(end - column);
            }
        }
        // Single-cell path: a non-ASCII character, or a base with its marks, is drawn alone at its
        // own cell, so a glyph of another width in the font cannot shift the cells after it.
        if (end == column) {
            const char32_t base = cell.codepoint;
            text = QString::fromUcs4(&base, 1);
            while (combining != line.combining.end() && combining->first < column) {
                ++combining;
            }
            if (combining != line.combining.end() && combining->first == column) {
                text += QString::fromStdU32String(combining->second);
            }
            end = column + 1;
        }
        painter.drawText(QPointF(column * cellWidth_, top + ascent_), text);
        column = end;
    }
    if (cursorHere && !hasFocus()) {
        painter.setPen(colors_.caret);
        // The half-pixel offsets and the one-pixel-smaller size keep the outline inside the cell.
        painter.drawRect(
            QRectF(cursor.column * cellWidth_ + 0.5, top + 0.5, cellWidth_ - 1, cellHeight_ - 1));
    }
}

void TerminalView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitTerminalToWidget();
}

void TerminalView::keyPressEvent(QKeyEvent* event) {
    // Ctrl+Shift+V pastes the clipboard through the surface's paste. Ctrl+Shift+C emits the
    // selection for the caller to copy, and does nothing when nothing is selected.
    if (isCopyOrPaste(*event)) {
        if (event->key() == Qt::Key_V) {
            const std::string text = QApplication::clipboard()->text().toStdString();
            sendInput([=](TerminalSurface& surface) { surface.paste(text); });
        } else if (const QString text = selectedText(); !text.isEmpty()) {
            emit copyRequested(text.toStdString());
        }
        return;
    }
    if (const auto forwards = leavesForwards(*event)) {
        QWidget::focusNextPrevChild(*forwards);
        return;
    }
    const unsigned modifiers = modifiersOf(event->modifiers(), altAsMeta_);
    // Any key that reaches the program snaps the view back to the live screen.
    scrollBy(-scrollOffset_);
    for (const SpecialKey& special : specialKeys) {
        if (event->key() == special.qtKey) {
            const bool backtab = event->key() == Qt::Key_Backtab;
            // Backtab arrives as a key of its own, and Shift is added so that the surface always
            // gets Shift+Tab for it.
            const unsigned sent = backtab ? modifiers | shiftModifier : modifiers;
            sendInput([=](TerminalSurface& surface) { surface.sendKey(special.key, sent); });
            return;
        }
    }
    if (event->key() >= Qt::Key_F1 && event->key() <= Qt::Key_F35) {
        // Qt's function keys are consecutive, so F1 becomes 1 and F35 becomes 35.
        const int number = event->key() - Qt::Key_F1 + 1;
        sendInput([=](TerminalSurface& surface) { surface.sendFunctionKey(number, modifiers); });
        return;
    }
    if ((modifiers & controlModifier) && event->key() >= Qt::Key_Space &&
        event->key() <= Qt::Key_AsciiTilde) {
        // The key itself, whatever control character the platform made of it.
        const char32_t key = static_cast<char32_t>(event->key());
        // Letters are sent lower-case; Ctrl+Shift+A still carries Shift in the modifiers.
        const char32_t character = key >= U'A' && key <= U'Z' ? key - U'A' + U'a' : key;
        sendInput([=](TerminalSurface& surface) { surface.sendCharacter(character, modifiers); });
        return;
    }
    const QString text = event->text();
    // Keys with no text, such as a bare modifier, go on to QWidget.
    if (text.isEmpty()) {
        QWidget::keyPressEvent(event);
        return;
    }
    const std::u32string characters = text.toStdU32String();
    sendInput([=](TerminalSurface& surface) {
        for (const char32_t character : characters) {
            // Shift is dropped because the text already carries its effect, for example an
            // upper-case letter; Ctrl and Alt stay.
            surface.sendCharacter(character, modifiers & ~shiftModifier);
        }
    });
}

void TerminalView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    // When the program takes mouse reports, the press goes to it as a move to the cell plus a
    // button press. The button is recorded in pressedButtons_, so drags and the release follow it
    // as well.
    if (reportsMouseTo(*event)) {
        const std::pair<int, int> cell = cellAt(event->position());
        const int button = terminalButton(event->button());
        pressedButtons_ |= 1 << button;
        const unsigned modifiers = modifiersOf(event->modifiers(), altAsMeta_);
        sendInput([=](TerminalSurface& surface) {
            surface.mouseMove(cell.first, cell.second, modifiers);
            surface.mouseButton(button, true, modifiers);
        });
        return;
    }
    // Unreported right and middle presses do nothing; only the left button selects or opens links.
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // Ctrl+click activates a link under the pointer instead of starting a selection.
    if (event->modifiers() & Qt::ControlModifier) {
        if (const QString link = linkAt(event->position()); !link.isEmpty()) {
            emit linkActivated(link);
        }
        return;
    }
    // A plain left press starts a new, empty selection at the nearest cell boundary.
    selectionAnchor_ = positionAt(event->position());
    selectionEnd_ = selectionAnchor_;
    update();
}

void TerminalView::mouseMoveEvent(QMouseEvent* event) {
    // While a reported button is held, moves go to the program and the selection stays as it is.
    if (pressedButtons_ != 0) {
        const std::pair<int, int> cell = cellAt(event->position());
        const unsigned modifiers = modifiersOf(event->modifiers(), altAsMeta_);
        sendInput([=](TerminalSurface& surface) {
            surface.mouseMove(cell.first, cell.second, modifiers);
        });
        return;
    }
    if ((event->buttons() & Qt::LeftButton) && selectionAnchor_) {
        selectionEnd_ = positionAt(event->position());
        update();
    }
}

void TerminalView::mouseReleaseEvent(QMouseEvent* event) {
    const int button = terminalButton(event->button());
    // Only buttons whose press was reported send a release; a press made with Shift or without
    // reporting sends none.
    if (pressedButtons_ & (1 << button)) {
        pressedButtons_ &= ~(1 << button);
        const unsigned modifiers = modifiersOf(event->modifiers(), altAsMeta_);
        sendInput([=](TerminalSurface& surface) { surface.mouseButton(button, false, modifiers); });
    }
}

void TerminalView::wheelEvent(QWheelEvent* event) {
    // angleDelta is in eighths of a degree, 120 to a standard notch. Smaller deltas from
    // fine-grained devices truncate to 0 and are dropped.
    const int notches = event->angleDelta().y() / 120;
    if (notches == 0) {
        return;
    }
    // With reporting on, each notch becomes a press of button 4 (positive delta) or 5 (negative).
    // Otherwise the view scrolls three lines per notch, with positive deltas going into the
    // scroll-back.
    if (mouseReporting_ && screen_.reportsMouse) {
        const std::pair<int, int> cell = cellAt(event->position());
        const unsigned modifiers = modifiersOf(event->modifiers(), altAsMeta_);
        sendInput([=](TerminalSurface& surface) {
            surface.mouseMove(cell.first, cell.second, modifiers);
            for (int step = 0; step < std::abs(notches); ++step) {
                surface.mouseButton(notches > 0 ? 4 : 5, true, modifiers);
            }
        });
        return;
    }
    scrollBy(notches * wheelLines);
}

bool TerminalView::focusNextPrevChild(bool) {
    return false; // Tab belongs to the program; Ctrl+Tab leaves
}

void TerminalView::takeChanges() {
    // take updates screen_ from the worker and returns what has happened since the last call.
    const TerminalChanges changes = worker_.take(screen_);
    shownBytes_ += changes.parsedBytes;
    takenInputs_ += changes.inputsRun;
    for (const TerminalReply& reply : changes.replies) {
        if (reply.kind == TerminalReply::Kind::answer) {
            emit answersToSend(reply.bytes);
        } else {
            emit bytesToSend(reply.bytes);
        }
    }
    if (changes.linesScrolledBack > 0) {
        onLinesScrolledBack(changes.linesScrolledBack);
    }
    // The scroll-back may have shrunk, so the offset is clamped to what is still kept.
    scrollOffset_ = std::min(scrollOffset_, scrollbackCount());
    if (changes.firstRow >= 0) {
        markDirty(changes.firstRow, changes.lastRow);
    }
    if (changes.bell) {
        emit bellRang();
    }
    if (changes.parsedBytes > 0) {
        emit outputParsed();
    }
}

void TerminalView::sendInput(TerminalWorker::Input action) {
    ++queuedInputs_;
    worker_.input(std::move(action));
}

void TerminalView::markDirty(int firstRow, int lastRow) {
    // While scrolled back, screen rows do not line up with view rows, so the whole view is marked.
    if (scrollOffset_ != 0) {
        firstRow = 0;
        lastRow = screen_.rows;
    }
    // Dirty ranges merge into one span from the lowest first row to the highest last row; -1 means
    // none.
    dirtyFirst_ = dirtyFirst_ < 0 ? firstRow : std::min(dirtyFirst_, firstRow);
    dirtyLast_ = std::max(dirtyLast_, lastRow);
    if (!repaintTimer_.isActive()) {
        // The timer fires 16 ms after the last paint, or at once if that time has already passed.
        // Starting it only when idle merges a burst of changes into one repaint.
        repaintTimer_.start(
            static_cast<int>(std::max<qint64>(0, repaintIntervalMs - sinceRepaint_.elapsed())));
    }
}

void TerminalView::repaintDirtyRows() {
    if (dirtyFirst_ < 0) {
        return;
    }
    const int first = std::exchange(dirtyFirst_, -1);
    const int last = std::exchange(dirtyLast_, -1);
    // The rect spans y from first*cellHeight_ to last*cellHeight_, rounded outward. Example: first
    // 2, last 5 at height 18 gives y 36 to 90.
    const int top = static_cast<int>(std::floor(first * cellHeight_));
    const int bottom = static_cast<int>(std::ceil(last * cellHeight_));
    update(QRect(0, top, width(), bottom - top));
}

void TerminalView::onLinesScrolledBack(int count) {
    // At the live screen nothing needs adjusting, because new output simply shows.
    if (scrollOffset_ != 0) {
        // Keep showing the same lines while the user reads the scroll-back.
        scrollOffset_ = std::min(scrollOffset_ + count, scrollbackCount());
        markDirty(0, screen_.rows);
    }
}

void TerminalView::updateMetrics() {
    const QFontMetricsF metrics(font_);
    // The cell width is the advance of M, and the height is rounded up to whole pixels. Both are
    // at least 1, so the divisions by them elsewhere are defined.
    cellWidth_ = std::max<qreal>(1, metrics.horizontalAdvance(QLatin1Char('M')));
    cellHeight_ = std::max<qreal>(1, std::ceil(metrics.height()));
    ascent_ = metrics.ascent();
}

void TerminalView::fitTerminalToWidget() {
    // Whole cells that fit, never fewer than one column and one row. Example: width 660, a margin
    // of 10 and cell width 8 give (660 − 20) / 8 = 80 columns.
    const int columns =
        std::max(1, static_cast<int>((width() - 2 * horizontalMargin) / cellWidth_));
    const int rows = std::max(1, static_cast<int>(height() / cellHeight_));
    // When the held size is unchanged there is no resize and no report.
    if (TerminalSurface::heldSize(columns, rows) == size_) {
        return;
    }
    resizeTerminal(columns, rows);
    // Restarting the single-shot timer delays the report until resizing pauses.
    sizeReportTimer_.start();
}

TerminalLine TerminalView::line(int row) const {
    return lineNumbered(screen_.firstLine + row);
}

TerminalLine TerminalView::lineNumbered(long long number) const {
    TerminalLine result;
    // Numbers at or past firstLine index the screen, and earlier ones the worker's scroll-back; a
    // line missing from either is empty. The result is padded to screen width so callers can index
    // any column.
    if (number >= screen_.firstLine) {
        const auto row = static_cast<std::size_t>(number - screen_.firstLine);
        if (row < screen_.lines.size()) {
            result = screen_.lines[row];
        }
    } else {
        result = worker_.scrollback().line(number).value_or(TerminalLine{});
    }
    result.cells.resize(std::max(result.cells.size(), static_cast<std::size_t>(screen_.columns)));
    return result;
}

TerminalLine TerminalView::lineAtViewRow(int row) const {
    return line(row - scrollOffset_);
}

// Scroll-back lines still kept before the screen, clamped between 0 and the kept count.
int TerminalView::scrollbackCount() const {
    const TerminalScrollback::Extent kept = worker_.scrollback().extent();
    return static_cast<int>(
        std::clamp(screen_.firstLine - kept.first, 0LL, static_cast<long long>(kept.count())));
}

TerminalView::TextPosition TerminalView::positionAt(const QPointF& point) const {
    // The boundary between cells nearest to the point: selections run from one to another.
    const int row = cellAt(point).first;
    // Rounds to the nearest boundary. Example: cell width 8, margin 10 and x 31 give 21 / 8 = 2.6,
    // so boundary 3; a press on the right half of a cell starts after that cell.
    const int boundary =
        std::clamp(static_cast<int>(std::lround((point.x() - horizontalMargin) / cellWidth_)), 0,
                   screen_.columns);
    return {screen_.firstLine - scrollOffset_ + row, boundary};
}

std::pair<int, int> TerminalView::cellAt(const QPointF& point) const {
    // Truncation picks the cell that contains the point, and clamping maps points in the margins
    // or below the last row to the edge cells.
    return {std::clamp(static_cast<int>(point.y() / cellHeight_), 0, screen_.rows - 1),
            std::clamp(static_cast<int>((point.x() - horizontalMargin) / cellWidth_), 0,
                       screen_.columns - 1)};
}

bool TerminalView::reportsMouseTo(const QMouseEvent& event) const {
    // Shift keeps the mouse for selecting, as terminals do.
    return mouseReporting_ && screen_.reportsMouse && !(event.modifiers() & Qt::ShiftModifier) &&
           terminalButton(event.button()) != 0;
}

QString TerminalView::linkAt(const QPointF& point) const {
    const auto [row, column] = cellAt(point);
    const TerminalLine line = lineAtViewRow(row);
    // A space is an empty or space codepoint with nonzero width, so the continuation cells of wide
    // characters count as part of a word.
    const auto isSpace = [&](int at) {
        const TerminalCell& cell = line.cells[static_cast<std::size_t>(at)];
        return cell.width != 0 && (cell.codepoint == 0 || cell.codepoint == U' ');
    };
    const int size = static_cast<int>(line.cells.size());
    if (column >= size || isSpace(column)) {
        return {};
    }
    int start = column;
    // The word extends both ways up to the nearest space cells.
    while (start > 0 && !isSpace(start - 1)) {
        --start;
    }
    int end = column + 1;
    while (end < size && !isSpace(end)) {
        ++end;
    }
    QString word = QString::fromStdString(line.text(start, end));
    static const QString opening = QStringLiteral("(<[{'\"");
    static const QString closing = QStringLiteral(".,;:!?)>]}'\"");
    // Leading brackets and quotes and trailing punctuation are stripped, so a link in parentheses
    // or at the end of a sentence still resolves.
    while (!word.isEmpty() && opening.contains(word.front())) {
        word.remove(0, 1);
    }
    while (!word.isEmpty() && closing.contains(word.back())) {
        word.chop(1);
    }
    const QUrl url(word, QUrl::StrictMode);
    // Only text that parses as a strict URL with a scheme counts; a bare word or path gives an
    // empty string.
    return url.isValid() && !url.scheme().isEmpty() ? word : QString();
}

void TerminalView::scrollBy(int lines) {
    // Positive lines move into the scroll-back, clamped between the live screen and the oldest
    // kept line. The view repaints only on an actual change.
    const int offset = std::clamp(scrollOffset_ + lines, 0, scrollbackCount());
    if (offset != scrollOffset_) {
        scrollOffset_ = offset;
        update();
    }
}

QColor TerminalView::resolved(const TerminalColor& color, bool foreground) const {
    // Standard colours fall back to the default foreground or background, indexed colours come
    // from the colour table, and RGB colours are used as given.
    switch (color.kind) {
    case TerminalColor::Kind::standard:
        break;
    case TerminalColor::Kind::indexed:
        return colors_.table[color.index];
    case TerminalColor::Kind::rgb:
        return fromTerminal(color);
    }
    return foreground ? colors_.foreground : colors_.background;
}

const QFont& TerminalView::fontFor(std::uint8_t attributes) {
    // Only bold, italic, underline and strike choose the font. The cache is indexed by that bit
    // set, so each combination is built once per font.
    const std::uint8_t style = attributes & (TerminalCell::bold | TerminalCell::italic |
                                             TerminalCell::underline | TerminalCell::strike);
    std::optional<QFont>& font = styledFonts_[style];
    if (!font) {
        font = font_;
        font->setBold((style & TerminalCell::bold) != 0);
        font->setItalic((style & TerminalCell::italic) != 0);
        font->setUnderline((style & TerminalCell::underline) != 0);
        font->setStrikeOut((style & TerminalCell::strike) != 0);
    }
    return *font;
}

} // namespace ostrel
