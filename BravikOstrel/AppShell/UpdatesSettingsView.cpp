/*
 * Builds the Updates page: a segmented picker with one segment per channel, titled by `title` and
 * tagged by `rawValue`, then a description line and a warning line. Choosing a segment writes its
 * tag to the preference and calls showStored, which redraws all three from the stored value.
 * showStored also runs at construction and every time the page is shown, so a value changed
 * elsewhere appears.
 */
#include "AppShell/UpdatesSettingsView.h"

#include "AppShell/ShellWidgets.h"

#include <QHBoxLayout>

namespace ostrel {
namespace {

constexpr int pickerWidth = 360;

// Uses the explicit length because a string_view need not end in a null character.
QString qText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

UpdatesSettingsView::UpdatesSettingsView(std::shared_ptr<Preferences> preferences,
                                         UpdateChannel running, const Theme& theme, QWidget* parent)
    : SettingsPage(theme, "arrow.down.circle", QStringLiteral("Updates"), parent),
      preferences_(std::move(preferences)), running_(running) {
    std::vector<std::pair<QString, QString>> segments;
    // Segments follow allUpdateChannels: release, beta, alpha.
    for (const UpdateChannel channel : allUpdateChannels) {
        segments.emplace_back(qText(title(channel)), qText(rawValue(channel)));
    }
    picker_ = new SegmentedPicker(theme, segments, pickerWidth);
    auto* line = new QWidget;
    auto* layout = row(line, 12);
    layout->addWidget(plainLabel(QStringLiteral("Channel"), theme.monoCallout, theme.textPrimary));
    layout->addWidget(picker_);
    addRow(line);

    description_ = plainLabel({}, theme.monoCaption, theme.textSecondary);
    addRow(description_);
    warning_ =
        new SymbolLabel("exclamationmark.triangle", {}, theme.monoCaption, theme.systemOrange);
    warning_->setWordWrap(true);
    addRow(warning_);

    connect(picker_, &SegmentedPicker::chosen, this, [this](const QString& tag) {
        // The tag is the channel's raw value, so the stored text is always one parseUpdateChannel
        // accepts.
        preferences_->setText(PreferenceKey::updateChannel, tag.toStdString());
        showStored();
    });
    showStored();
}

void UpdatesSettingsView::showEvent(QShowEvent* event) {
    SettingsPage::showEvent(event);
    showStored();
}

void UpdatesSettingsView::showStored() {
    // An absent preference is shown as "release".
    const std::string stored = preferences_->text(PreferenceKey::updateChannel).value_or("release");
    // A stored value that is no raw value (say "Alpha") selects no segment, while the description
    // and the warning still get the raw text.
    picker_->setSelectedTag(
        parseUpdateChannel(stored) ? std::optional(QString::fromStdString(stored)) : std::nullopt);
    description_->setText(QString::fromStdString(UpdateChannels::description(stored)));
    const auto warning = UpdateChannels::channelSwitchWarning(stored, running_);
    warning_->setText(QString::fromStdString(warning.value_or("")));
    // The line is hidden rather than left empty when there is no warning.
    warning_->setVisible(warning.has_value());
}

} // namespace ostrel
