/*
 * Builds the sign-in screen: a fixed-width card holding the backend field, a masked token field,
 * an error line and the Connect button, centred by stretches, with a spinner floating over the
 * middle. The token field's edits and the model's error and loading signals all lead to
 * showModelState, which recomputes the button, the error line and the spinner from the current
 * state each time, so the order in which those signals arrive does not matter. Connect copies the
 * token into the model and passes the model's connect call to startModelTask; the view never reads
 * that call's result and only follows the model's signals afterwards.
 */
#include "AppShell/CredentialsView.h"

#include "AppModel/AppModel.h"
#include "AppModel/BackendURL.h"
#include "AppShell/ShellWidgets.h"
#include "AppShell/Spinner.h"
#include "Common/Unicode.h"
#include "MainWindow/FocusRing.h"
#include "MainWindow/ModelTask.h"
#include "Runtime/Icons.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ostrel {
namespace {

// Fixed so that a long error message wraps inside the card and makes it taller, never wider.
constexpr int cardWidth = 460;
constexpr int spinnerDiameter = 36;

// A caption over a field in its box.
QWidget* labelledField(const Theme& theme, const QString& caption, QLineEdit* field) {
    auto* group = new QWidget;
    auto* layout = column(group, 10);
    layout->addWidget(plainLabel(caption, theme.monoCaption, theme.textSecondary));
    layout->addWidget(fieldBox(theme, field, 10));
    return group;
}

// The enabled button is filled with the accent and lettered in the background colour; when
// disabled the accent is kept at 35% opacity, written as #AARRGGBB because QColor::name() without
// HexArgb drops the alpha.
QString prominentStyle(const Theme& theme) {
    return QStringLiteral("QPushButton { background: %1; color: %2; border: none; "
                          "border-radius: 6px; padding: 6px 14px; }"
                          "QPushButton:disabled { background: %3; color: %4; }")
        .arg(theme.accent.name(), theme.background.name(),
             withOpacity(theme.accent, 0.35).name(QColor::HexArgb), theme.textSecondary.name());
}

} // namespace

// The spinner is parented to the view itself and never put into a layout, so it floats above the
// card; resizeEvent places it and the raise below keeps it on top.
CredentialsView::CredentialsView(AppModel& model, const Theme& theme, QWidget* parent)
    : QWidget(parent), model_(model),
      urlField_(
          plainField(theme, theme.monoBody,
                     QString::fromUtf8(BackendURL::defaultOrigin.data(),
                                       static_cast<qsizetype>(BackendURL::defaultOrigin.size())))),
      tokenField_(plainField(theme, theme.monoBody, QStringLiteral("Token"))),
      connectButton_(new QPushButton(QStringLiteral("Connect"))),
      errorLine_(new SymbolLabel("exclamationmark.triangle.fill", {},
                                 theme.font(TextStyle::callout), theme.systemRed)),
      progress_(new Spinner(spinnerDiameter, theme.textPrimary, this)) {
    setPalette(theme.palette());
    setAutoFillBackground(true);
    // Masks the token as it is typed; the text is only read from the field when Connect is
    // pressed.
    tokenField_->setEchoMode(QLineEdit::Password);

    auto* card = new Surface(theme.fieldBackground);
    card->setRoundedOutline(theme.border, 8);
    card->setFixedWidth(cardWidth);
    auto* rows = column(card, 18);
    rows->setContentsMargins(28, 28, 28, 28);

    auto* header = new QWidget;
    auto* headerRow = row(header, 10);
    const QFont title = theme.monoFont(TextStyle::title2, QFont::DemiBold);
    auto* symbol = new SymbolLabel("terminal.fill", {}, title, theme.accent);
    headerRow->addWidget(symbol);
    headerRow->addWidget(plainLabel(QStringLiteral("Bravik Ostrel"), title, theme.textPrimary));
    headerRow->addStretch(1);
    rows->addWidget(header);

    rows->addWidget(labelledField(theme, QStringLiteral("Backend"), urlField_));
    rows->addWidget(labelledField(theme, QStringLiteral("Admin Token"), tokenField_));
    errorLine_->setWordWrap(true);
    rows->addWidget(errorLine_);

    auto* buttons = new QWidget;
    auto* buttonRow = row(buttons, 8);
    buttonRow->addStretch(1);
    Icons::setSymbol(*connectButton_, "arrow.right.circle.fill", theme.background);
    connectButton_->setStyleSheet(prominentStyle(theme));
    // Return presses the focused button, as Space does; in the fields it does nothing.
    connectButton_->setAutoDefault(true);
    buttonRow->addWidget(connectButton_);
    rows->addWidget(buttons);

    // Centred by stretches rather than alignment, so that the card's height follows a message
    // that wraps.
    auto* middle = new QHBoxLayout;
    middle->addStretch(1);
    middle->addWidget(card);
    middle->addStretch(1);
    auto* screen = new QVBoxLayout(this);
    screen->addStretch(1);
    screen->addLayout(middle);
    screen->addStretch(1);
    // Children added later stack above earlier ones, and the card's widgets join the view after
    // the spinner was created, so without this the card would cover it.
    progress_->raise();

    // The URL field is tied to the model's baseURLString through its getter, setter and change
    // signal, unlike the token, which the model only receives on Connect.
    bindText(*urlField_, model, &AppModel::baseURLString, &AppModel::setBaseURLString,
             &AppModel::baseURLStringChanged);
    // Re-evaluated on every keystroke so that the button enables as soon as the token holds a
    // non-blank character.
    connect(tokenField_, &QLineEdit::textChanged, this, &CredentialsView::showModelState);
    connect(&model, &AppModel::errorMessageChanged, this, &CredentialsView::showModelState);
    connect(&model, &AppModel::isLoadingChanged, this, &CredentialsView::showModelState);
    connect(connectButton_, &QPushButton::clicked, this, &CredentialsView::connectToBackend);
    // Sets the initial state before any signal has arrived.
    showModelState();
    FocusRing::follow(*this, theme);
}

void CredentialsView::connectToBackend() {
    // The token is handed over only at press time, so the model's connect runs with exactly what
    // the field held then.
    model_.setToken(tokenField_->text().toStdString());
    startModelTask(model_, "connect", [](AppModel& model) { return model.connect(); });
}

// A token of "  \n" trims to empty, so the button stays disabled even when idle; while loading it
// is disabled whatever the token. The error line is hidden only when the model has no message at
// all: an empty message still shows it.
void CredentialsView::showModelState() {
    const bool blank =
        unicode::trimWhitespaceAndNewlines(tokenField_->text().toStdString()).empty();
    connectButton_->setEnabled(!model_.isLoading() && !blank);
    const auto& error = model_.errorMessage();
    errorLine_->setText(QString::fromStdString(error.value_or("")));
    errorLine_->setVisible(error.has_value());
    progress_->setVisible(model_.isLoading());
}

void CredentialsView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Centres the spinner on the whole view, not on the card: in an 800 px wide view a 36 px
    // spinner sits at x = (800 - 36) / 2 = 382.
    progress_->move((width() - progress_->width()) / 2, (height() - progress_->height()) / 2);
}

} // namespace ostrel
