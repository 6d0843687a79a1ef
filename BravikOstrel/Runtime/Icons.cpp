/*
 * Maps symbol names to themed icon names through a fixed 64-row table and draws those icons in one
 * colour. `icon` looks the name up, logging and returning an empty icon when it is missing.
 * Otherwise it wraps the theme icon in a TintedIconEngine that recolours every pixmap it yields.
 * `pixmap` and both `setSymbol` overloads go through `icon`, and `pixmap` also keeps a
 * program-wide cache keyed by symbol, colour, size and ratio. `setSymbol` records the symbol on
 * the widget as a property, and QIcon::fromTheme looks in the theme that `setUpTheme` sets.
 */
#include "Runtime/Icons.h"

#include "Runtime/Logging.h"

#include <QAbstractButton>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <array>

namespace ostrel::Icons {
namespace {

// Sorted by symbol name.
constexpr std::array<Entry, 64> entries{{
    {"app.connected.to.app.below.fill", "view-app-grid-symbolic"},
    {"app.dashed", "application-x-executable-symbolic"},
    {"arrow.clockwise", "view-refresh-symbolic"},
    {"arrow.counterclockwise", "object-rotate-left-symbolic"},
    {"arrow.down.circle", "folder-download-symbolic"},
    {"arrow.right.circle.fill", "go-next-symbolic"},
    {"arrow.triangle.2.circlepath", "emblem-synchronizing-symbolic"},
    {"arrow.up.forward.square", "send-to-symbolic"},
    {"arrow.up.right.square", "send-to-symbolic"},
    {"arrowshape.turn.up.left", "mail-reply-sender-symbolic"},
    {"camera.viewfinder", "camera-photo-symbolic"},
    {"checklist", "view-list-bullet-symbolic"},
    {"checkmark", "object-select-symbolic"},
    {"checkmark.circle", "emblem-default-symbolic"},
    {"checkmark.circle.fill", "emblem-default-symbolic"},
    {"checkmark.seal.fill", "emblem-default-symbolic"},
    {"circle", "radio-symbolic"},
    {"cursorarrow.motionlines", "input-mouse-symbolic"},
    {"desktopcomputer", "computer-symbolic"},
    {"doc", "text-x-generic-symbolic"},
    {"doc.on.clipboard", "edit-copy-symbolic"},
    {"doc.richtext", "x-office-document-symbolic"},
    {"doc.text", "text-x-generic-symbolic"},
    {"doc.text.magnifyingglass", "edit-find-symbolic"},
    {"exclamationmark.circle", "emblem-important-symbolic"},
    {"exclamationmark.triangle", "dialog-warning-symbolic"},
    {"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
    {"figure.wave", "preferences-desktop-accessibility-symbolic"},
    {"folder", "folder-symbolic"},
    {"folder.badge.gearshape", "system-file-manager-symbolic"},
    {"gearshape", "emblem-system-symbolic"},
    {"gearshape.2", "applications-system-symbolic"},
    {"hand.tap", "input-touchpad-symbolic"},
    {"internaldrive", "drive-harddisk-symbolic"},
    {"ladybug", "applications-engineering-symbolic"},
    {"line.3.horizontal", "list-drag-handle-symbolic"},
    {"link", "insert-link-symbolic"},
    {"list.number", "view-list-ordered-symbolic"},
    {"lock.fill", "changes-prevent-symbolic"},
    {"lock.shield", "security-high-symbolic"},
    {"magnifyingglass", "edit-find-symbolic"},
    {"paperclip", "mail-attachment-symbolic"},
    {"paperplane.fill", "mail-send-symbolic"},
    {"pause.fill", "media-playback-pause-symbolic"},
    {"pencil", "document-edit-symbolic"},
    {"person.crop.circle", "avatar-default-symbolic"},
    {"play.fill", "media-playback-start-symbolic"},
    {"plus.bubble", "chat-message-new-symbolic"},
    {"plus.circle.fill", "list-add-symbolic"},
    {"questionmark.circle.fill", "dialog-question-symbolic"},
    {"rectangle.dashed", "video-display-symbolic"},
    {"rectangle.portrait.and.arrow.right", "system-log-out-symbolic"},
    {"slider.horizontal.3", "preferences-system-symbolic"},
    {"square.and.arrow.down", "document-save-symbolic"},
    {"square.grid.2x2", "view-grid-symbolic"},
    {"terminal", "utilities-terminal-symbolic"},
    {"terminal.fill", "utilities-terminal-symbolic"},
    {"text.bubble", "user-available-symbolic"},
    {"trash", "user-trash-symbolic"},
    {"tray", "mail-read-symbolic"},
    {"tray.full", "mail-unread-symbolic"},
    {"xmark", "window-close-symbolic"},
    {"xmark.circle", "edit-delete-symbolic"},
    {"xmark.circle.fill", "edit-delete-symbolic"},
}};

// Paints the theme's icon in one colour, keeping its shape (its alpha); a disabled icon is
// paler.
class TintedIconEngine final : public QIconEngine {
public:
    // Holds the untinted theme icon and the colour; clone copies both into a new engine.
    TintedIconEngine(QIcon base, QColor tint) : base_(std::move(base)), tint_(tint) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        // The shape is always taken in Normal mode, so the theme's own disabled look is replaced
        // by the paler tint below.
        const QPixmap shape = base_.pixmap(size, QIcon::Normal, state);
        // A name the theme lacks yields a null pixmap, which is returned untouched.
        if (shape.isNull()) {
            return shape;
        }
        // Converted to a 32-bit format with alpha so the painter can keep each pixel's coverage.
        QImage image = shape.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QColor colour = tint_;
        if (mode == QIcon::Disabled) {
            // An opaque tint (alpha 1.0) is drawn at alpha 0.4 when disabled, and a tint at alpha
            // 0.5 at 0.2.
            colour.setAlphaF(colour.alphaF() * 0.4F);
        }
        QPainter painter(&image);
        // SourceIn paints the colour only where the icon has alpha, weighted by it, so the outline
        // and its anti-aliasing stay and only the colour changes.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), colour);
        // Painting is ended before the image is turned into a pixmap, so all of it is in the
        // image.
        painter.end();
        return QPixmap::fromImage(image);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        // Asks for device pixels: a 16x16 rect on a device with ratio 2 asks for a 32x32 pixmap,
        // which drawPixmap scales into the rect. Without a device the ratio is taken as 1.
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, pixmap(rect.size() * scale, mode, state));
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        // Tinting does not change the size, so the base icon's is given.
        return base_.actualSize(size, mode, state);
    }

    QIconEngine* clone() const override { return new TintedIconEngine(base_, tint_); }

private:
    QIcon base_;
    QColor tint_;
};

void recordSymbol(QWidget& widget, std::string_view symbolName) {
    // Stored as a QString under symbolNameProperty.
    widget.setProperty(
        symbolNameProperty,
        QString::fromUtf8(symbolName.data(), static_cast<qsizetype>(symbolName.size())));
}

} // namespace

std::span<const Entry> table() {
    return entries;
}

void setUpTheme() {
    // Only this folder is searched for themes.
    QIcon::setThemeSearchPaths({QStringLiteral("/usr/share/icons")});
    QIcon::setThemeName(QStringLiteral("Adwaita"));
}

std::optional<QString> iconName(std::string_view symbolName) {
    // A linear scan in which the first row whose symbol matches gives its icon name; no match
    // gives none.
    for (const Entry& entry : entries) {
        if (entry.symbolName == symbolName) {
            return QString::fromUtf8(entry.iconName.data(),
                                     static_cast<qsizetype>(entry.iconName.size()));
        }
    }
    return std::nullopt;
}

QIcon icon(std::string_view symbolName, const QColor& tint) {
    const auto name = iconName(symbolName);
    if (!name) {
        Log::ui().warn("No icon for the symbol \"{}\".", symbolName);
        return {};
    }
    // QIcon takes over the engine; if the theme lacks the name, the engine yields null pixmaps.
    return QIcon(new TintedIconEngine(QIcon::fromTheme(*name), tint));
}

QPixmap pixmap(std::string_view symbolName, const QColor& tint, int size, qreal pixelRatio) {
    // Painted rows draw the same few icons over and over.
    static QHash<QString, QPixmap> cache;
    // Joins symbol, tint as an rgba number, size and ratio with slashes: an opaque black
    // "checkmark" at 16 and ratio 2 gives "checkmark/4278190080/16/2".
    const QString key =
        QString::fromUtf8(symbolName.data(), static_cast<qsizetype>(symbolName.size())) +
        QLatin1Char('/') + QString::number(tint.rgba()) + QLatin1Char('/') + QString::number(size) +
        QLatin1Char('/') + QString::number(pixelRatio);
    // A hit returns the stored pixmap; entries stay for the program's lifetime.
    if (const auto found = cache.constFind(key); found != cache.constEnd()) {
        return *found;
    }
    // Device pixels, rounded: size 16 at ratio 1.5 draws 24x24.
    const int pixels = qRound(size * pixelRatio);
    QPixmap drawn = icon(symbolName, tint).pixmap(pixels, pixels);
    // With the ratio set, the pixmap lays out at `size` logical pixels again.
    drawn.setDevicePixelRatio(pixelRatio);
    // An unknown symbol caches its null pixmap too, so its warning is logged only on the first
    // call.
    cache.insert(key, drawn);
    return drawn;
}

void setSymbol(QAbstractButton& button, std::string_view symbolName, const QColor& tint) {
    button.setIcon(icon(symbolName, tint));
    recordSymbol(button, symbolName);
}

void setSymbol(QLabel& label, std::string_view symbolName, const QColor& tint, int size) {
    label.setPixmap(icon(symbolName, tint).pixmap(size, size));
    recordSymbol(label, symbolName);
}

} // namespace ostrel::Icons
