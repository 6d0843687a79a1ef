/*
 * Tests the queue reorder table by feeding it synthetic drag, drop, mouse, key and context-menu
 * events and checking what it reports back. The fixture builds the table's inputs from the items
 * in `shown`, and its callbacks only append to `moves`, `selections` and `menusAskedFor`, which
 * each test compares with the expected lists. Drags always enter the viewport before moving over
 * it. A drop first repeats that entry and then processes pending events, so the report is recorded
 * before the test reads it. The last tests compare the drag picture with the table's own painting
 * and check how a ClosureMenuItem handles its enabled flag.
 */
#include "App/Support/AppTest.h"
#include "MainWindow/ClosureMenuItem.h"
#include "MainWindow/QueueReorderTable.h"
#include "QtSupport/Screens.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// One row height for the table and the point helpers, so a point's row can be computed: with four
// items the table is 132 tall and row 2 spans y 66 to 98.
constexpr int rowHeight = 33;

// The name serves as both bug id and title, so reports can be checked by title; each call draws a
// fresh random id.
BugQueueItem item(const std::string& name, QueueItemStatus status = QueueItemStatus::queued) {
    BugQueueItem made;
    made.id = Uuid::random();
    made.bugID = name;
    made.title = name;
    made.status = status;
    return made;
}

// One onMove report; the defaulted equality lets EXPECT_EQ compare whole vectors of reports.
struct Move {
    std::set<std::size_t> sources;
    std::size_t destination;
    Uuid dragged;
    bool operator==(const Move&) const = default;
};

// A table over the items that records what it reports.
class QueueReorderTableTest : public AppTest {
protected:
    // `shown` is set before `inputs` runs, because `inputs` copies it. The table is sized so its
    // rows fill the viewport exactly, and the exposure wait lets events reach a visible viewport.
    void show(std::vector<BugQueueItem> items, std::optional<Uuid> selected = std::nullopt) {
        shown = std::move(items);
        table.setInputs(inputs(selected));
        table.resize(400, rowHeight * static_cast<int>(shown.size()));
        table.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    }

    // Each call builds fresh inputs from the current `shown`, so `setInputs(inputs(id))` changes
    // only the selected id.
    QueueReorderTableInputs inputs(std::optional<Uuid> selected) {
        QueueReorderTableInputs made;
        made.items = shown;
        made.selectedItemID = selected;
        made.rowHeight = rowHeight;
        // The leading text is one-based: the row at index 0 reads "1".
        made.rowView = [selected](const BugQueueItem& each, int index) {
            CompactQueueSummaryRow row;
            row.title = QString::fromStdString(each.title);
            row.leadingText = QString::number(index + 1);
            row.showsDragHandle = true;
            row.isSelected = each.id == selected;
            return QueuePanelRow{row, QueueRowAccessory::none};
        };
        // Only rows whose status isReorderLocked reports as locked are refused as drag sources.
        made.canMove = [](const BugQueueItem& each) {
            return !isReorderLocked(each.status);
        };
        made.onMove = [this](const std::set<std::size_t>& sources, std::size_t destination,
                             const Uuid& dragged) {
            moves.push_back({sources, destination, dragged});
        };
        made.onSelect = [this](const BugQueueItem& each) {
            selections.push_back(each.title);
        };
        // Records the title before handing back a new, empty menu, so a test can tell whether a
        // menu was asked for at all.
        made.contextMenu = [this](const BugQueueItem& each) {
            menusAskedFor.push_back(each.title);
            return new QMenu;
        };
        return made;
    }

    // Takes raw bytes, so tests can send ids that are not UUIDs or that belong to no row.
    static std::unique_ptr<QMimeData> dragOf(const QByteArray& id) {
        auto data = std::make_unique<QMimeData>();
        data->setData(QString::fromLatin1(queueRowMimeType), id);
        return data;
    }
    static std::unique_ptr<QMimeData> dragOf(const BugQueueItem& dragged) {
        return dragOf(QByteArray::fromStdString(dragged.id.toString()));
    }

    // Brings the drag over the point; whether the table accepted it there. (The application
    // delivers moves and drops only to a widget that accepted the drag's entry.)
    bool dragOver(const QMimeData& data, QPoint at) {
        QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(table.viewport(), &enter);
        QDragMoveEvent move(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(table.viewport(), &move);
        // Only the move event's acceptance is returned; the enter event exists to make the later
        // move and drop events reach the table.
        return move.isAccepted();
    }

    // Drops there and lets the deferred report arrive; whether the drop was taken.
    bool drop(const QMimeData& data, QPoint at) {
        dragOver(data, at);
        QDropEvent dropped(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(table.viewport(), &dropped);
        // Without this the deferred onMove report would not yet be in `moves` when the test checks
        // it.
        QCoreApplication::processEvents();
        return dropped.isAccepted();
    }

    // Points at x 200, the middle of the 400-wide table: 3 px below a row's top, at its middle, or
    // 3 px above its bottom. For row 2 they give y 69, 82 and 95.
    static QPoint aboveRow(int row) { return {200, row * rowHeight + 3}; }
    static QPoint onRow(int row) { return {200, row * rowHeight + rowHeight / 2}; }
    static QPoint belowRow(int row) { return {200, row * rowHeight + rowHeight - 3}; }

    // Destroyed after the vectors its callbacks append to, since members are destroyed in reverse
    // order.
    QueueReorderTable table{Theme::standard()};
    std::vector<BugQueueItem> shown;
    std::vector<Move> moves;
    std::vector<std::string> selections;
    std::vector<std::string> menusAskedFor;
};

} // namespace

// Destinations are gap indices in the list before the move: "A below D" gives 4, one past the last
// row, and so does a point 172 px down, below the 132 px table. A drop in the middle of C counts
// as the gap above C. Dropping B right below itself still reports destination 2.
TEST_F(QueueReorderTableTest, DropsReportTheSourceAndDestinationRowsOfTheListAsItStood) {
    const auto a = item("A"), b = item("B"), c = item("C"), d = item("D");
    show({a, b, c, d});
    const struct {
        const char* name;
        const BugQueueItem& dragged;
        QPoint at;
        Move move;
    } cases[] = {
        {"A to the gap between B and C", a, aboveRow(2), {{0}, 2, a.id}},
        {"D to the gap above A", d, aboveRow(0), {{3}, 0, d.id}},
        {"A below D", a, belowRow(3), {{0}, 4, a.id}},
        {"A beyond the end", a, {200, 4 * rowHeight + 40}, {{0}, 4, a.id}},
        {"B just above itself", b, aboveRow(1), {{1}, 1, b.id}},
        {"B just below itself", b, belowRow(1), {{1}, 2, b.id}},
        {"B onto the middle of C: above C", b, onRow(2), {{1}, 2, b.id}},
    };
    // The list is never reordered, so every case starts from A, B, C, D; only the report vector is
    // cleared.
    for (const auto& each : cases) {
        moves.clear();
        const auto data = dragOf(each.dragged);
        EXPECT_TRUE(drop(*data, each.at)) << each.name;
        EXPECT_EQ(moves, std::vector<Move>{each.move}) << each.name;
        EXPECT_EQ(table.dropIndicatorRow(), std::nullopt) << each.name;
    }
    // The table itself reorders nothing.
    EXPECT_EQ(table.inputs().items[0].id, a.id);
}

// With the running row R first, gap 0 is replaced by gap 1. The indicator shows row 1, and the
// drop reports destination 1 instead of 0.
TEST_F(QueueReorderTableTest, NothingLandsAboveTheLeadingLockedRowsAndTheyCannotBeDragged) {
    const auto r = item("R", QueueItemStatus::running), a = item("A"), b = item("B");
    show({r, a, b});
    const auto data = dragOf(b);
    EXPECT_TRUE(dragOver(*data, aboveRow(0)));
    EXPECT_EQ(table.dropIndicatorRow(), 1u);
    EXPECT_TRUE(drop(*data, aboveRow(0)));
    EXPECT_EQ(moves, (std::vector<Move>{{{2}, 1, b.id}}));

    // The model gives the locked row neither a drag flag nor mime data. Row 1's mime data carries
    // A's id string under the queue row type.
    auto* model = table.model();
    EXPECT_FALSE(model->flags(model->index(0, 0)) & Qt::ItemIsDragEnabled);
    EXPECT_TRUE(model->flags(model->index(1, 0)) & Qt::ItemIsDragEnabled);
    EXPECT_EQ(model->mimeData({model->index(0, 0)}), nullptr);
    std::unique_ptr<QMimeData> written(model->mimeData({model->index(1, 0)}));
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->data(QString::fromLatin1(queueRowMimeType)).toStdString(), a.id.toString());

    // A drop of the locked row itself is refused.
    moves.clear();
    EXPECT_FALSE(drop(*dragOf(r), aboveRow(2)));
    EXPECT_TRUE(moves.empty());
    // After a move the source view asks to remove the row: nothing is removed.
    EXPECT_FALSE(model->removeRows(1, 1, {}));
    EXPECT_EQ(model->rowCount(), 3);
}

// Refused drags: a well-formed id that no row here has, a non-UUID, an empty payload, data without
// the queue row format, and plain text. None of them may show an indicator or report a move.
TEST_F(QueueReorderTableTest, ForeignAndMalformedDragsAreRefusedWithoutAnIndicator) {
    show({item("A"), item("B")});
    QMimeData text;
    text.setText(QStringLiteral("A"));
    const std::unique_ptr<QMimeData> drags[] = {
        dragOf(QByteArray::fromStdString(Uuid::random().toString())), // another table's row
        dragOf("not a uuid"), dragOf(""), std::make_unique<QMimeData>()};
    for (const auto& data : drags) {
        EXPECT_FALSE(dragOver(*data, aboveRow(0)));
        EXPECT_EQ(table.dropIndicatorRow(), std::nullopt);
        EXPECT_FALSE(drop(*data, aboveRow(0)));
    }
    EXPECT_FALSE(dragOver(text, aboveRow(0)));
    EXPECT_TRUE(moves.empty());
}

// Selecting B through the inputs reports nothing. A click on row 0 reports A, and then the Down
// key reports B.
TEST_F(QueueReorderTableTest, TheUsersSelectionsAreReportedAndTheModelsAreNot) {
    const auto a = item("A"), b = item("B"), c = item("C");
    show({a, b, c}, b.id);
    EXPECT_EQ(table.selectionModel()->selectedRows().value(0).row(), 1);
    EXPECT_TRUE(selections.empty());

    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, onRow(0));
    QTest::keyClick(&table, Qt::Key_Down);
    EXPECT_EQ(selections, (std::vector<std::string>{"A", "B"}));
    // A click on the selected row reports it again: the bug shown may be another one.
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, onRow(1));
    EXPECT_EQ(selections, (std::vector<std::string>{"A", "B", "B"}));

    // A Ctrl-click that empties the selection reports nothing; the next update selects again.
    QTest::mouseClick(table.viewport(), Qt::LeftButton, Qt::ControlModifier, onRow(1));
    EXPECT_FALSE(table.selectionModel()->hasSelection());
    table.setInputs(inputs(b.id));
    EXPECT_EQ(table.selectionModel()->selectedRows().value(0).row(), 1);

    // An id this table lacks, or none, clears the selection without a report.
    table.setInputs(inputs(Uuid::random()));
    EXPECT_FALSE(table.selectionModel()->hasSelection());
    table.setInputs(inputs(std::nullopt));
    EXPECT_EQ(selections, (std::vector<std::string>{"A", "B", "B"}));

    // The one column spans the table at any width.
    table.resize(523, table.height());
    // Lets the resize be handled so the column width can follow the new viewport width.
    QCoreApplication::processEvents();
    EXPECT_EQ(table.columnWidth(0), table.viewport()->width());
}

TEST_F(QueueReorderTableTest, ASecondaryClickSelectsTheRowFirstThenShowsItsMenu) {
    const auto a = item("A"), b = item("B");
    show({a, b}, b.id);
    // Sends the event with local and global positions, then closes any shown menu so the test can
    // go on.
    const auto rightClick = [&](QPoint at) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, table.viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(table.viewport(), &event);
        if (table.shownMenu()) {
            table.shownMenu()->close();
        }
    };
    // B is selected, so a right-click on A first reports A as selected and then asks for A's menu.
    rightClick(onRow(0));
    EXPECT_EQ(selections, std::vector<std::string>{"A"});
    EXPECT_EQ(menusAskedFor, std::vector<std::string>{"A"});
    table.setInputs(inputs(a.id));
    // With A already selected through the inputs, the click asks for a menu again but reports no
    // selection.
    rightClick(onRow(0));
    EXPECT_EQ(selections, std::vector<std::string>{"A"});
    EXPECT_EQ(menusAskedFor, (std::vector<std::string>{"A", "A"}));

    // Three row heights hold only two rows, so onRow(2) lands on empty space and no menu is asked
    // for.
    table.resize(400, 3 * rowHeight); // room without a row
    rightClick(onRow(2));
    EXPECT_EQ(menusAskedFor.size(), 2u);
}

// Each row's drag picture must equal, pixel for pixel, the viewport's rendering of that row's
// 33-px strip over fieldBackground. Its top-right ground must be opaque and dark, with lightness
// under 64, even for the selected row with its translucent tint.
TEST_F(QueueReorderTableTest, ADragShowsTheRowAsTheQueuePanelShowsIt) {
    const Theme& theme = Theme::standard();
    const auto a = item("Crash when saving"), b = item("Slow start");
    show({a, b}, a.id);
    table.clearFocus(); // the focus ring is the table's, not the row's
    for (const int row : {0, 1}) { // the selected row, whose tint is translucent, and another
        const QImage dragged = table.dragPixmap(static_cast<std::size_t>(row)).toImage();
        // The table's own painting over the queue panel's ground.
        QImage shown(dragged.size(), dragged.format());
        shown.fill(theme.fieldBackground);
        table.viewport()->render(&shown, {}, QRegion(0, row * rowHeight, 400, rowHeight), {});
        EXPECT_EQ(dragged, shown) << "row " << row;
        const QColor ground = dragged.pixelColor(dragged.width() - 2, 2);
        EXPECT_EQ(ground.alpha(), 255) << "row " << row;
        EXPECT_LT(ground.lightness(), 64) << "row " << row;
    }
    QLabel picture;
    // The picture is also saved through saveScreen under a fixed name, and the test fails if
    // saving fails.
    picture.setPixmap(table.dragPixmap(0));
    picture.resize(picture.sizeHint());
    EXPECT_TRUE(saveScreen(picture, QStringLiteral("queue-row-drag-picture")));
}

// An item made disabled stays disabled after setEnabled(true), and triggering it adds nothing: a
// call would have added 100. Each trigger of the enabled item adds exactly one.
TEST(ClosureMenuItem, KeepsItsEnabledFlagAndCallsItsHandlerOncePerChoice) {
    int calls = 0;
    ClosureMenuItem enabled(QStringLiteral("Cancel"), true, [&] { ++calls; });
    ClosureMenuItem disabled(QStringLiteral("Queue Next"), false, [&] { calls += 100; });
    disabled.setEnabled(true);
    EXPECT_FALSE(disabled.isEnabled());
    disabled.trigger();
    enabled.trigger();
    EXPECT_EQ(calls, 1);
    enabled.trigger();
    EXPECT_EQ(calls, 2);
}
