/*
 * Builds the widgets for one setup checklist item: a hand-painted capsule badge, and a row that
 * lays out the item's symbol, title, detail, a state control and an optional settings button. The
 * row keeps its own copy of the item and chooses the state control once, in the constructor. The
 * cases are tried in this order: complete, deferred, request, setup action, and otherwise missing.
 * Buttons only emit signals carrying the permission kind or setup action; acting on them is left
 * to whoever listens. A row never changes after it is built, so a changed item needs a new row.
 */
#include "AppShell/PermissionRow.h"

#include "AppShell/ShellWidgets.h"
#include "Runtime/Icons.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace ostrel {
namespace {

// The symbol column has a fixed width so that the title columns of rows stacked one above another
// start at the same x.
constexpr int symbolColumnWidth = 26;
constexpr int requestButtonWidth = 58;
constexpr int setupButtonWidth = 82;

// The button is created without a parent and becomes owned once it is added to a layout. A minimum
// width, not a fixed one, lets a longer title widen it.
QPushButton* actionButton(const QString& title, int minimumWidth, const Theme& theme) {
    auto* button = new QPushButton(title);
    button->setMinimumWidth(minimumWidth);
    button->setFont(theme.font(TextStyle::callout));
    return button;
}

} // namespace

PermissionStateBadge::PermissionStateBadge(const QString& title, std::string_view symbolName,
                                           QColor colour, const Theme& theme, QWidget* parent)
    : QWidget(parent),
      label_(new SymbolLabel(symbolName, title, theme.font(TextStyle::caption, QFont::DemiBold),
                             colour, this)),
      colour_(colour) {
    // Copies the label's symbol-name property onto the badge, so code holding only the badge can
    // read which symbol it shows.
    setProperty(Icons::symbolNameProperty, label_->property(Icons::symbolNameProperty));
    auto* layout = row(this, 0);
    // These margins are the capsule's padding around the label.
    layout->setContentsMargins(9, 5, 9, 5);
    layout->addWidget(label_);
    // A fixed size policy keeps the badge at its size hint instead of letting the row stretch it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString PermissionStateBadge::title() const {
    return label_->text();
}

void PermissionStateBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline is inset by half a pixel so the 1 px pen, centred on the path, lands inside the
    // widget.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Half the height gives fully round ends; for example, a height of 24 gives a radius of 12.
    const qreal radius = capsule.height() / 2;
    QPainterPath shape;
    shape.addRoundedRect(capsule, radius, radius);
    // The same colour is used twice: at 12% opacity for the fill and at 35% for the outline.
    painter.fillPath(shape, withOpacity(colour_, 0.12));
    painter.setPen(QPen(withOpacity(colour_, 0.35), 1));
    painter.drawPath(shape);
}

PermissionRow::PermissionRow(const OstrelSetupItem& item, const Theme& theme, QWidget* parent)
    : UnderlinedPanel(parent), item_(item) {
    setColors(theme.fieldBackground, theme.border, 1);
    auto* layout = row(this, 12);
    layout->setContentsMargins(12, 12, 12, 12);
    auto* symbol = new SymbolLabel(item.systemImage, {}, theme.monoBody,
                                   item.isComplete ? theme.accent : theme.textSecondary);
    symbol->setFixedWidth(symbolColumnWidth);
    layout->addWidget(symbol, 0, Qt::AlignTop);

    auto* texts = new QWidget;
    auto* textColumn = column(texts, 6);
    textColumn->addWidget(plainLabel(QString::fromStdString(item.title),
                                     theme.font(TextStyle::callout, QFont::DemiBold),
                                     theme.textPrimary));
    auto* detail = plainLabel(QString::fromStdString(item.detail), theme.font(TextStyle::caption),
                              theme.textSecondary);
    detail->setWordWrap(true);
    textColumn->addWidget(detail);
    // A stretch factor of 1 gives the text column all spare width, so a long detail wraps instead
    // of pushing the controls out.
    layout->addWidget(texts, 1, Qt::AlignTop);

    auto* controls = new QWidget;
    auto* controlRow = row(controls, 8);
    stateControl_ = makeStateControl(theme);
    controlRow->addWidget(stateControl_, 0, Qt::AlignVCenter);
    // The settings button is independent of the state control, so it can sit beside any of the
    // states.
    if (item.settingsPermission) {
        auto* button = new QToolButton;
        Icons::setSymbol(*button, "arrow.up.forward.square", theme.textPrimary);
        button->setToolTip(QStringLiteral("Open Settings"));
        // The kind is copied into the lambda, so each click emits the value read at construction.
        const OstrelPermissionKind kind = *item.settingsPermission;
        connect(button, &QToolButton::clicked, this, [this, kind] { emit settingsOpened(kind); });
        settingsButton_ = button;
        controlRow->addWidget(button, 0, Qt::AlignVCenter);
    }
    layout->addWidget(controls, 0, Qt::AlignVCenter);
}

// Only the first matching case is used; for example, a complete item that also has a request
// permission still shows "Done".
QWidget* PermissionRow::makeStateControl(const Theme& theme) {
    if (item_.isComplete) {
        return new PermissionStateBadge(QStringLiteral("Done"), "checkmark.circle.fill",
                                        theme.accent, theme);
    }
    if (item_.isDeferred) {
        return new PermissionStateBadge(QStringLiteral("Check Later"), "questionmark.circle.fill",
                                        theme.textSecondary, theme);
    }
    if (item_.requestPermission) {
        const OstrelPermissionKind kind = *item_.requestPermission;
        auto* button =
            actionButton(kind == OstrelPermissionKind::fullDiskAccess ? QStringLiteral("Add App")
                                                                      : QStringLiteral("Request"),
                         requestButtonWidth, theme);
        connect(button, &QPushButton::clicked, this, [this, kind] { emit requested(kind); });
        return button;
    }
    if (item_.setupAction) {
        const OstrelSetupAction action = *item_.setupAction;
        auto* button = actionButton(QStringLiteral("Use App CLI"), setupButtonWidth, theme);
        connect(button, &QPushButton::clicked, this,
                [this, action] { emit setupRequested(action); });
        return button;
    }
    // This is the fallback when an item is neither complete nor deferred and offers no action.
    return new PermissionStateBadge(QStringLiteral("Missing"), "xmark.circle.fill",
                                    theme.systemOrange, theme);
}

} // namespace ostrel
