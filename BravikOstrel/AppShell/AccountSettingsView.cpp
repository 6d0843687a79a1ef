/*
 * Builds the Account settings page from two rows: a selectable backend label and a red Sign Out
 * button. The label stays in step with the model's base URL through the model's change signal, and
 * the button signs the model out before emitting signedOut.
 */
#include "AppShell/AccountSettingsView.h"

#include "AppModel/AppModel.h"
#include "AppShell/ShellWidgets.h"
#include "Runtime/Icons.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace ostrel {

AccountSettingsView::AccountSettingsView(AppModel& model, const Theme& theme, QWidget* parent)
    : SettingsPage(theme, "person.crop.circle", QStringLiteral("Account"), parent), model_(model) {
    auto* line = new QWidget;
    auto* layout = row(line, 12);
    layout->addWidget(plainLabel(QStringLiteral("Backend"), theme.monoCallout, theme.textPrimary));
    backend_ = plainLabel(QString::fromStdString(model.baseURLString()), theme.monoCallout,
                          theme.textSecondary);
    backend_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(backend_);
    addRow(line);

    signOut_ = new QPushButton(QStringLiteral("Sign Out"));
    Icons::setSymbol(*signOut_, "rectangle.portrait.and.arrow.right", theme.systemRed);
    // The destructive role: the label in red, the large control size.
    QPalette palette = theme.palette();
    palette.setColor(QPalette::ButtonText, theme.systemRed);
    signOut_->setPalette(palette);
    signOut_->setFont(theme.font(TextStyle::callout));
    signOut_->setMinimumHeight(36);
    addRow(signOut_);

    connect(&model, &AppModel::baseURLStringChanged, this,
            [this] { backend_->setText(QString::fromStdString(model_.baseURLString())); });
    // Signing out comes before the emit, so whatever closes the window on signedOut already sees
    // the model signed out.
    connect(signOut_, &QPushButton::clicked, this, [this] {
        model_.signOut();
        emit signedOut();
    });
}

} // namespace ostrel
