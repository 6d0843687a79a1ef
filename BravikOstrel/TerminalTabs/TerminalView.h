#pragma once

#include "TerminalTabs/TerminalWorker.h"

#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QTimer>
#include <QWidget>
#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// The colours a terminal view paints with.
struct TerminalColors {
    QColor background{Qt::black};
    QColor foreground{Qt::white};
    QColor caret{Qt::white};
    QColor caretText{Qt::black}; // the character under the caret
    QColor selectionBackground{Qt::darkGray};
    // Colours 0-15 are the installed palette, 16-255 the xterm table.
    std::array<QColor, 256> table{};
    // Bold text in colours 0-7 takes colours 8-15.
    bool boldAsBright = true;
};

// A terminal emulator widget over a TerminalSurface: paints its cells in a fixed-pitch font,
// turns keys, mouse events and pastes into bytes, and keeps a selection. The owner feeds it the
// program's output and hears of what it makes through its signals. GUI thread only.
//
// - Output is parsed and input made on a thread of its own (TerminalWorker), and painted from
//   the rows it hands over, so a flood never holds the GUI thread, which never waits for that
//   thread; rows are repainted only when changed, at most every 16 ms.
// - Keys: Alt acts as Meta when asked; Ctrl+Shift+V pastes the clipboard and Ctrl+Shift+C
//   copies the selection, so that every Ctrl+letter reaches the program as its control
//   character. The view takes Ctrl+letter keys before the window's shortcuts.
// - The mouse goes to the program while the program asks for it and reporting is enabled;
//   otherwise dragging selects, the wheel scrolls the scroll-back, and Ctrl+click reports the
//   link under the pointer.
class TerminalView : public QWidget {
    Q_OBJECT

public:
    // Blank pixels between the text and the view's left and right edges.
    static constexpr int horizontalMargin = 6;

    explicit TerminalView(QWidget* parent = nullptr);

    void setTerminalFont(const QFont& font);
    void setMouseReportingEnabled(bool enabled) { mouseReporting_ = enabled; }
    void setAltActsAsMeta(bool enabled) { altAsMeta_ = enabled; }
    void setColors(const TerminalColors& colors);
    const TerminalColors& colors() const { return colors_; }
    // A burst of resizes is reported once it has been quiet this long (30 ms unless set).
    void setSizeReportDelay(std::chrono::milliseconds delay);

    // Queues the program's output; it is parsed soon, in order.
    void feed(std::string_view bytes);
    // Bytes queued and not yet parsed and shown.
    std::size_t pendingOutputBytes() const { return fedBytes_ - shownBytes_; }
    // Keys, mouse events, pastes and resizes queued whose bytes and effect are not yet taken.
    std::size_t pendingInputs() const { return queuedInputs_ - takenInputs_; }

    // The terminal's size in cells: what fits the widget, at least 1 by 1. The screen shown
    // takes it once the terminal's thread has resized.
    int terminalColumns() const { return size_.first; }
    int terminalRows() const { return size_.second; }
    // A cell's width and height in pixels.
    QSizeF cellSize() const { return {cellWidth_, cellHeight_}; }
    // Sizes the terminal itself, for a view that has no size of its own yet; the next
    // resize of the widget sizes it again.
    void resizeTerminal(int columns, int rows);

    // A screen row (0 .. rows-1) or a scroll-back line (-1 the newest), as shown.
    TerminalLine line(int row) const;
    // The selected text, lines joined with "\n"; empty without a selection.
    QString selectedText() const;
    // How many lines the view shows above the live screen (0: the live screen).
    int scrollOffset() const { return scrollOffset_; }

    QSize sizeHint() const override;

signals:
    // The terminal's size changed; bursts of resizes are reported once.
    void sizeChanged(int columns, int rows);
    // Bytes for the program: keys, pastes and mouse reports.
    void bytesToSend(const std::string& bytes);
    // The terminal's answers to the program's queries, in order with the bytes above.
    void answersToSend(const std::string& bytes);
    void linkActivated(const QString& text);
    void bellRang();
    void copyRequested(const std::string& text);
    // A slice of the queued output has been parsed.
    void outputParsed();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // A place in the whole text: lines counted from the first line ever scrolled back.
    struct TextPosition {
        long long line = 0;
        int column = 0;
        bool operator==(const TextPosition&) const = default;
        bool operator<(const TextPosition& other) const {
            return line != other.line ? line < other.line : column < other.column;
        }
    };

    // Takes the rows the worker changed and reports what came with them.
    void takeChanges();
    // Queues input for the surface; what it writes is sent once taken.
    void sendInput(TerminalWorker::Input action);
    void markDirty(int firstRow, int lastRow);
    void repaintDirtyRows();
    void onLinesScrolledBack(int count);
    void updateMetrics();
    void fitTerminalToWidget();
    // The line of that number in the whole text: the scroll-back's or the screen's.
    TerminalLine lineNumbered(long long number) const;
    // The view row's line: the live screen, or the scroll-back when scrolled.
    TerminalLine lineAtViewRow(int row) const;
    // Scroll-back lines kept above the screen.
    int scrollbackCount() const;
    TextPosition positionAt(const QPointF& point) const;
    std::pair<int, int> cellAt(const QPointF& point) const;
    bool reportsMouseTo(const QMouseEvent& event) const;
    QString linkAt(const QPointF& point) const;
    void scrollBy(int lines);
    void paintRow(QPainter& painter, int row);
    QColor resolved(const TerminalColor& color, bool foreground) const;
    const QFont& fontFor(std::uint8_t attributes);

    TerminalWorker worker_;
    std::pair<int, int> size_{1, 1}; // asked of the worker: {columns, rows}
    TerminalScreen screen_;
    TerminalColors colors_;
    QFont font_;
    std::array<std::optional<QFont>, 32> styledFonts_;
    qreal cellWidth_ = 8;
    qreal cellHeight_ = 16;
    qreal ascent_ = 12;
    bool mouseReporting_ = true;
    bool altAsMeta_ = true;

    std::size_t fedBytes_ = 0;
    std::size_t shownBytes_ = 0;
    std::size_t queuedInputs_ = 0;
    std::size_t takenInputs_ = 0;

    int dirtyFirst_ = -1;
    int dirtyLast_ = -1;
    QTimer repaintTimer_;
    QElapsedTimer sinceRepaint_;
    QTimer sizeReportTimer_;

    int scrollOffset_ = 0;
    std::optional<TextPosition> selectionAnchor_;
    std::optional<TextPosition> selectionEnd_;
    int pressedButtons_ = 0;
};

} // namespace ostrel
