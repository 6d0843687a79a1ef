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

// Output is parsed in slices of this size, for at most this long per turn of the event loop.
constexpr std::size_t parseSlice = 16 * 1024;
constexpr qint64 parseBudgetMs = 8;
// Damaged rows are repainted at most this often.
constexpr int repaintIntervalMs = 16;
constexpr std::chrono::milliseconds defaultSizeReportDelay{30};
constexpr int wheelLines = 3;

struct SpecialKey {
    int qtKey;
    TerminalKey key;
};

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

bool isCopyOrPaste(const QKeyEvent& event) {
    return event.modifiers() == (Qt::ControlModifier | Qt::ShiftModifier) &&
           (event.key() == Qt::Key_C || event.key() == Qt::Key_V);
}

QColor fromTerminal(const TerminalColor& color) {
    return QColor(color.red, color.green, color.blue);
}

} // namespace

TerminalView::TerminalView(QWidget* parent)
    : QWidget(parent),
      surface_(1, 1, [this](std::string_view bytes) { emit bytesToSend(std::string(bytes)); }) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    setTerminalFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    parseTimer_.setInterval(0);
    connect(&parseTimer_, &QTimer::timeout, this, &TerminalView::parsePendingOutput);
    repaintTimer_.setSingleShot(true);
    connect(&repaintTimer_, &QTimer::timeout, this, &TerminalView::repaintDirtyRows);
    sizeReportTimer_.setSingleShot(true);
    sizeReportTimer_.setInterval(defaultSizeReportDelay);
    connect(&sizeReportTimer_, &QTimer::timeout, this,
            [this] { emit sizeChanged(surface_.columns(), surface_.rows()); });
    connect(&surface_, &TerminalSurface::damaged, this, &TerminalView::markDirty);
    connect(&surface_, &TerminalSurface::linesScrolledBack, this,
            &TerminalView::onLinesScrolledBack);
    connect(&surface_, &TerminalSurface::bell, this, &TerminalView::bellRang);
    sinceRepaint_.start();
}

void TerminalView::setTerminalFont(const QFont& font) {
    font_ = font;
    font_.setStyleHint(QFont::Monospace);
    font_.setKerning(false);
    styledFonts_ = {};
    updateMetrics();
    if (testAttribute(Qt::WA_Resized)) {
        fitTerminalToWidget();
    }
    update();
}

void TerminalView::setColors(const TerminalColors& colors) {
    colors_ = colors;
    surface_.setBoldAsBright(colors.boldAsBright);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, colors.background);
    setPalette(palette);
    update();
}

void TerminalView::setSizeReportDelay(std::chrono::milliseconds delay) {
    sizeReportTimer_.setInterval(delay);
}

void TerminalView::feed(std::string_view bytes) {
    pending_.append(bytes);
    if (!parseTimer_.isActive()) {
        parseTimer_.start();
    }
}

void TerminalView::resizeTerminal(int columns, int rows) {
    surface_.resize(columns, rows);
    update();
}

QSize TerminalView::sizeHint() const {
    return QSize(static_cast<int>(std::ceil(cellWidth_ * 80)),
                 static_cast<int>(std::ceil(cellHeight_ * 24)));
}

QString TerminalView::selectedText() const {
    if (!selectionAnchor_ || !selectionEnd_ || *selectionAnchor_ == *selectionEnd_) {
        return {};
    }
    const TextPosition start = std::min(*selectionAnchor_, *selectionEnd_);
    const TextPosition end = std::max(*selectionAnchor_, *selectionEnd_);
    QStringList lines;
    for (long long line = start.line; line <= end.line; ++line) {
        const int row = static_cast<int>(line - linesScrolled_);
        const int from = line == start.line ? start.column : 0;
        const int to = line == end.line ? end.column : surface_.columns();
        lines.append(QString::fromStdString(surface_.line(row).text(from, to)));
    }
    return lines.join(QLatin1Char('\n'));
}

bool TerminalView::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (Shortcuts::terminalTakesKey(key->keyCombination()) || isCopyOrPaste(*key)) {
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
    const int first = std::max(0, static_cast<int>(event->rect().top() / cellHeight_));
    const int last =
        std::min(surface_.rows() - 1, static_cast<int>(event->rect().bottom() / cellHeight_));
    for (int row = first; row <= last; ++row) {
        paintRow(painter, row);
    }
}

void TerminalView::paintRow(QPainter& painter, int row) {
    const TerminalLine line = lineAtViewRow(row);
    const qreal top = row * cellHeight_;
    const long long textLine = linesScrolled_ - scrollOffset_ + row;
    std::optional<TextPosition> selectionStart;
    std::optional<TextPosition> selectionStop;
    if (selectionAnchor_ && selectionEnd_) {
        selectionStart = std::min(*selectionAnchor_, *selectionEnd_);
        selectionStop = std::max(*selectionAnchor_, *selectionEnd_);
    }
    const auto cursor = surface_.cursor();
    const bool cursorHere = scrollOffset_ == 0 && cursor.visible && cursor.row == row;
    const int columns = std::min(surface_.columns(), static_cast<int>(line.cells.size()));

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
        if (selectionStart && *selectionStart < *selectionStop && !(here < *selectionStart) &&
            here < *selectionStop) {
            style.background = colors_.selectionBackground;
        }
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
        if (cell.width == 0 || cell.codepoint == 0 || cell.codepoint == U' ') {
            ++column;
            continue;
        }
        const Style& style = styles[static_cast<std::size_t>(column)];
        painter.setFont(fontFor(style.attributes));
        painter.setPen(style.foreground);
        QString text;
        int end = column;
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
            while (combining != line.combining.end() && combining->first < column) {
                ++combining;
            }
            if (combining != line.combining.end() && combining->first < end) {
                end = combining->first; // a mark follows: draw up to its base cell alone
                text.truncate(end - column);
            }
        }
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
        painter.drawRect(
            QRectF(cursor.column * cellWidth_ + 0.5, top + 0.5, cellWidth_ - 1, cellHeight_ - 1));
    }
}

void TerminalView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitTerminalToWidget();
}

void TerminalView::keyPressEvent(QKeyEvent* event) {
    if (isCopyOrPaste(*event)) {
        if (event->key() == Qt::Key_V) {
            surface_.paste(QApplication::clipboard()->text().toStdString());
        } else if (const QString text = selectedText(); !text.isEmpty()) {
            emit copyRequested(text.toStdString());
        }
        return;
    }
    const unsigned modifiers = modifiersOf(event->modifiers(), altAsMeta_);
    scrollBy(-scrollOffset_);
    for (const SpecialKey& special : specialKeys) {
        if (event->key() == special.qtKey) {
            const bool backtab = event->key() == Qt::Key_Backtab;
            surface_.sendKey(special.key, backtab ? modifiers | shiftModifier : modifiers);
            return;
        }
    }
    if (event->key() >= Qt::Key_F1 && event->key() <= Qt::Key_F35) {
        surface_.sendFunctionKey(event->key() - Qt::Key_F1 + 1, modifiers);
        return;
    }
    if ((modifiers & controlModifier) && event->key() >= Qt::Key_Space &&
        event->key() <= Qt::Key_AsciiTilde) {
        // The key itself, whatever control character the platform made of it.
        const char32_t key = static_cast<char32_t>(event->key());
        surface_.sendCharacter(key >= U'A' && key <= U'Z' ? key - U'A' + U'a' : key, modifiers);
        return;
    }
    const QString text = event->text();
    if (text.isEmpty()) {
        QWidget::keyPressEvent(event);
        return;
    }
    for (const char32_t character : text.toStdU32String()) {
        surface_.sendCharacter(character, modifiers & ~shiftModifier);
    }
}

void TerminalView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    if (reportsMouseTo(*event)) {
        const auto [row, column] = cellAt(event->position());
        const int button = terminalButton(event->button());
        pressedButtons_ |= 1 << button;
        surface_.mouseMove(row, column, modifiersOf(event->modifiers(), altAsMeta_));
        surface_.mouseButton(button, true, modifiersOf(event->modifiers(), altAsMeta_));
        return;
    }
    if (event->button() != Qt::LeftButton) {
        return;
    }
    if (event->modifiers() & Qt::ControlModifier) {
        if (const QString link = linkAt(event->position()); !link.isEmpty()) {
            emit linkActivated(link);
        }
        return;
    }
    selectionAnchor_ = positionAt(event->position());
    selectionEnd_ = selectionAnchor_;
    update();
}

void TerminalView::mouseMoveEvent(QMouseEvent* event) {
    if (pressedButtons_ != 0) {
        const auto [row, column] = cellAt(event->position());
        surface_.mouseMove(row, column, modifiersOf(event->modifiers(), altAsMeta_));
        return;
    }
    if ((event->buttons() & Qt::LeftButton) && selectionAnchor_) {
        selectionEnd_ = positionAt(event->position());
        update();
    }
}

void TerminalView::mouseReleaseEvent(QMouseEvent* event) {
    const int button = terminalButton(event->button());
    if (pressedButtons_ & (1 << button)) {
        pressedButtons_ &= ~(1 << button);
        surface_.mouseButton(button, false, modifiersOf(event->modifiers(), altAsMeta_));
    }
}

void TerminalView::wheelEvent(QWheelEvent* event) {
    const int notches = event->angleDelta().y() / 120;
    if (notches == 0) {
        return;
    }
    if (mouseReporting_ && surface_.reportsMouse()) {
        const auto [row, column] = cellAt(event->position());
        const unsigned modifiers = modifiersOf(event->modifiers(), altAsMeta_);
        surface_.mouseMove(row, column, modifiers);
        for (int step = 0; step < std::abs(notches); ++step) {
            surface_.mouseButton(notches > 0 ? 4 : 5, true, modifiers);
        }
        return;
    }
    scrollBy(notches * wheelLines);
}

bool TerminalView::focusNextPrevChild(bool) {
    return false; // Tab belongs to the program
}

void TerminalView::parsePendingOutput() {
    QElapsedTimer elapsed;
    elapsed.start();
    while (pendingOffset_ < pending_.size() && elapsed.elapsed() < parseBudgetMs) {
        const std::size_t size = std::min(parseSlice, pending_.size() - pendingOffset_);
        surface_.feed(std::string_view(pending_).substr(pendingOffset_, size));
        pendingOffset_ += size;
    }
    if (pendingOffset_ == pending_.size()) {
        pending_.clear();
        pendingOffset_ = 0;
        parseTimer_.stop();
    } else if (pendingOffset_ > pending_.size() / 2) {
        pending_.erase(0, pendingOffset_);
        pendingOffset_ = 0;
    }
    emit outputParsed();
}

void TerminalView::markDirty(int firstRow, int lastRow) {
    if (scrollOffset_ != 0) {
        firstRow = 0;
        lastRow = surface_.rows();
    }
    dirtyFirst_ = dirtyFirst_ < 0 ? firstRow : std::min(dirtyFirst_, firstRow);
    dirtyLast_ = std::max(dirtyLast_, lastRow);
    if (!repaintTimer_.isActive()) {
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
    const int top = static_cast<int>(std::floor(first * cellHeight_));
    const int bottom = static_cast<int>(std::ceil(last * cellHeight_));
    update(QRect(0, top, width(), bottom - top));
}

void TerminalView::onLinesScrolledBack(int count) {
    linesScrolled_ += count;
    if (scrollOffset_ != 0) {
        // Keep showing the same lines while the user reads the scroll-back.
        scrollOffset_ = std::min(scrollOffset_ + count, surface_.scrollbackCount());
        markDirty(0, surface_.rows());
    }
}

void TerminalView::updateMetrics() {
    const QFontMetricsF metrics(font_);
    cellWidth_ = std::max<qreal>(1, metrics.horizontalAdvance(QLatin1Char('M')));
    cellHeight_ = std::max<qreal>(1, std::ceil(metrics.height()));
    ascent_ = metrics.ascent();
}

void TerminalView::fitTerminalToWidget() {
    const int columns = std::max(1, static_cast<int>(width() / cellWidth_));
    const int rows = std::max(1, static_cast<int>(height() / cellHeight_));
    if (columns == surface_.columns() && rows == surface_.rows()) {
        return;
    }
    surface_.resize(columns, rows);
    scrollOffset_ = std::min(scrollOffset_, surface_.scrollbackCount());
    update();
    sizeReportTimer_.start();
}

TerminalLine TerminalView::lineAtViewRow(int row) const {
    return surface_.line(row - scrollOffset_);
}

TerminalView::TextPosition TerminalView::positionAt(const QPointF& point) const {
    // The boundary between cells nearest to the point: selections run from one to another.
    const int row = cellAt(point).first;
    const int boundary =
        std::clamp(static_cast<int>(std::lround(point.x() / cellWidth_)), 0, surface_.columns());
    return {linesScrolled_ - scrollOffset_ + row, boundary};
}

std::pair<int, int> TerminalView::cellAt(const QPointF& point) const {
    return {std::clamp(static_cast<int>(point.y() / cellHeight_), 0, surface_.rows() - 1),
            std::clamp(static_cast<int>(point.x() / cellWidth_), 0, surface_.columns() - 1)};
}

bool TerminalView::reportsMouseTo(const QMouseEvent& event) const {
    // Shift keeps the mouse for selecting, as terminals do.
    return mouseReporting_ && surface_.reportsMouse() && !(event.modifiers() & Qt::ShiftModifier) &&
           terminalButton(event.button()) != 0;
}

QString TerminalView::linkAt(const QPointF& point) const {
    const auto [row, column] = cellAt(point);
    const TerminalLine line = lineAtViewRow(row);
    const auto isSpace = [&](int at) {
        const TerminalCell& cell = line.cells[static_cast<std::size_t>(at)];
        return cell.width != 0 && (cell.codepoint == 0 || cell.codepoint == U' ');
    };
    const int size = static_cast<int>(line.cells.size());
    if (column >= size || isSpace(column)) {
        return {};
    }
    int start = column;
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
    while (!word.isEmpty() && opening.contains(word.front())) {
        word.remove(0, 1);
    }
    while (!word.isEmpty() && closing.contains(word.back())) {
        word.chop(1);
    }
    const QUrl url(word, QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty() ? word : QString();
}

void TerminalView::scrollBy(int lines) {
    const int offset = std::clamp(scrollOffset_ + lines, 0, surface_.scrollbackCount());
    if (offset != scrollOffset_) {
        scrollOffset_ = offset;
        update();
    }
}

QColor TerminalView::resolved(const TerminalColor& color, bool foreground) const {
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
