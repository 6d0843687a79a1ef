/*
 * Builds the settings window's tab widget: five pages created up front and added in a fixed order,
 * each with an icon and its symbol name stored as the tab's data. The selected tab mirrors the
 * model's selectedSettingsSection in both directions, and the account page's signedOut is passed
 * on as this view's own signal.
 */
#include "AppShell/OstrelSettingsView.h"

#include "AppModel/AppModel.h"
#include "AppShell/AccountSettingsView.h"
#include "AppShell/RepositorySettingsView.h"
#include "AppShell/SettingsTabBar.h"
#include "AppShell/TerminalSettingsView.h"
#include "AppShell/UpdatesSettingsView.h"
#include "Runtime/Icons.h"

#include <QTabBar>

namespace ostrel {

OstrelSettingsView::OstrelSettingsView(AppModel& model, PermissionsView::Setup permissions,
                                       UpdateChannel running, const Theme& theme, QWidget* parent)
    : QTabWidget(parent), model_(model), repositories_(new RepositorySettingsView(model, theme)),
      terminal_(new TerminalSettingsView(model, theme)),
      permissions_(new PermissionsView(std::move(permissions), theme)),
      account_(new AccountSettingsView(model, theme)),
      updates_(new UpdatesSettingsView(model.defaults(), running, theme)) {
    setPalette(theme.palette());
    setAutoFillBackground(true);
    setTabBar(new SettingsTabBar(theme));
    setDocumentMode(true);
    setMinimumSize(760, 480);
    // Positions in this list are turned into sections and back by index, so its order has to agree
    // with allOstrelSettingsSections and with the section enum's values.
    const struct {
        QWidget* page;
        const char* title;
        std::string_view symbol;
    } tabs[] = {
        {repositories_, "Repo Paths", "folder.badge.gearshape"},
        {terminal_, "Terminal", "terminal"},
        {permissions_, "Permissions", "lock.shield"},
        {account_, "Account", "person.crop.circle"},
        {updates_, "Updates", "arrow.down.circle"},
    };
    for (const auto& tab : tabs) {
        const int index = addTab(tab.page, Icons::icon(tab.symbol, theme.textPrimary),
                                 QString::fromUtf8(tab.title));
        // The symbol's name is kept beside the icon as a QString, so the tab bar can read it back
        // by tab index.
        tabBar()->setTabData(
            index, QString::fromUtf8(tab.symbol.data(), static_cast<qsizetype>(tab.symbol.size())));
    }
    // Set before currentChanged is connected, so the first selection does not write back to the
    // model.
    setCurrentIndex(static_cast<int>(model.selectedSettingsSection()));

    connect(this, &QTabWidget::currentChanged, this, [this](int index) {
        model_.setSelectedSettingsSection(
            allOstrelSettingsSections[static_cast<std::size_t>(index)]);
    });
    // Closes the round trip: setCurrentIndex on the tab already shown emits no currentChanged, so
    // a section coming back from the model does not write to it again.
    connect(&model, &AppModel::selectedSettingsSectionChanged, this,
            [this] { setCurrentIndex(static_cast<int>(model_.selectedSettingsSection())); });
    connect(account_, &AccountSettingsView::signedOut, this, &OstrelSettingsView::signedOut);
}

} // namespace ostrel
