/*
 * Builds the Terminal settings page from a segmented picker of terminal applications and a program
 * field. Picking a segment sets the application on the model. The model's change signal then
 * redraws both controls from the model, and finishing an edit stores the trimmed program under the
 * current application's key in the model's defaults.
 */
#include "AppShell/TerminalSettingsView.h"

#include "AppModel/AppModel.h"
#include "AppShell/ShellWidgets.h"
#include "Common/Unicode.h"

#include <QHBoxLayout>
#include <QLineEdit>

namespace ostrel {
namespace {

constexpr int pickerWidth = 280;
constexpr int programFieldWidth = 360;

// iTerm has its own key; every other application shares terminalProgram.
std::string_view programKey(ExternalTerminalApp app) {
    return app == ExternalTerminalApp::iTerm ? PreferenceKey::itermProgram
                                             : PreferenceKey::terminalProgram;
}

QString qText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A caption and its control on one line.
QWidget* labelled(const Theme& theme, const QString& caption, QWidget* control) {
    auto* line = new QWidget;
    auto* layout = row(line, 12);
    layout->addWidget(plainLabel(caption, theme.monoCallout, theme.textPrimary));
    layout->addWidget(control);
    return line;
}

} // namespace

TerminalSettingsView::TerminalSettingsView(AppModel& model, const Theme& theme, QWidget* parent)
    : SettingsPage(theme, "terminal", QStringLiteral("Terminal"), parent), model_(model) {
    std::vector<std::pair<QString, QString>> segments;
    for (const ExternalTerminalApp app : allExternalTerminalApps) {
        // Each segment shows the application's title and carries its raw value as the tag, which
        // parseExternalTerminalApp turns back into the application on a click.
        segments.emplace_back(qText(title(app)), qText(rawValue(app)));
    }
    picker_ = new SegmentedPicker(theme, segments, pickerWidth);
    addRow(labelled(theme, QStringLiteral("Open in Terminal"), picker_));

    // defaultProgram is only the placeholder; the field stays empty until a program is stored.
    programField_ = plainField(theme, theme.monoCallout, QString::fromUtf8(defaultProgram));
    auto* box = fieldBox(theme, programField_, 8);
    box->setFixedWidth(programFieldWidth);
    addRow(labelled(theme, QStringLiteral("Program"), box));

    connect(picker_, &SegmentedPicker::chosen, this, [this](const QString& tag) {
        // A tag that does not parse changes nothing.
        if (const auto app = parseExternalTerminalApp(tag.toStdString())) {
            model_.setExternalTerminalApp(*app);
        }
    });
    connect(&model, &AppModel::externalTerminalAppChanged, this, &TerminalSettingsView::showChoice);
    connect(programField_, &QLineEdit::editingFinished, this, &TerminalSettingsView::storeProgram);
    // Fills both controls once at construction; later changes arrive through the signal.
    showChoice();
}

void TerminalSettingsView::showChoice() {
    const ExternalTerminalApp app = model_.externalTerminalApp();
    picker_->setSelectedTag(qText(rawValue(app)));
    // Shows the program stored for the chosen application, or an empty field when none is stored,
    // so switching the application swaps the field's text.
    programField_->setText(
        QString::fromStdString(model_.defaults()->text(programKey(app)).value_or("")));
}

void TerminalSettingsView::storeProgram() {
    const std::string key(programKey(model_.externalTerminalApp()));
    const std::string program =
        unicode::trimWhitespaceAndNewlines(programField_->text().toStdString());
    // Blank or whitespace-only input removes the key, so the preference is unset rather than
    // stored empty.
    if (program.empty()) {
        model_.defaults()->remove(key);
    } else {
        model_.defaults()->setText(key, program);
    }
}

} // namespace ostrel
