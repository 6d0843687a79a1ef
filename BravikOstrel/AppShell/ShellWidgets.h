#pragma once

#include "MainWindow/Theme.h"
#include "TerminalTabs/UnderlinedPanel.h"

#include <QButtonGroup>
#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

class QBoxLayout;
class QHBoxLayout;
class QLineEdit;

// Small building blocks of the shell's views.
namespace ostrel {

class AppModel;

// A filled area with an optional 1-point line around it as a rounded rectangle (the fill a
// plain rectangle, or clipped to the rounded shape).
class Surface : public QWidget {
    Q_OBJECT

public:
    explicit Surface(QColor fill, QWidget* parent = nullptr);

    void setRoundedOutline(QColor colour, qreal radius, bool clipFill = false);
    // The colour of the outline.
    QColor lineColour() const { return line_; }
    void setLineColour(QColor colour);
    QColor fill() const { return fill_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    enum class Line { none, roundedOutline };

    QColor fill_;
    QColor line_;
    Line lineKind_ = Line::none;
    qreal radius_ = 0;
    bool clipFill_ = false;
};

// A symbol and a plain text side by side, in one colour. Keeps the symbol's name in the
// property `symbolName`.
class SymbolLabel : public QWidget {
    Q_OBJECT

public:
    SymbolLabel(std::string_view symbolName, const QString& text, const QFont& font, QColor colour,
                QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_->text(); }
    void setSymbol(std::string_view symbolName);
    void setColour(QColor colour);
    QColor colour() const { return colour_; }
    // Long texts wrap onto more lines instead of being cut.
    void setWordWrap(bool wrap);
    QLabel& textLabel() { return *text_; }

private:
    void paintSymbol();

    QLabel* symbol_;
    QLabel* text_;
    QString symbolName_;
    QColor colour_;
};

// A row of mutually exclusive buttons that looks like one control. Each segment carries a
// tag; none may be selected.
class SegmentedPicker : public QWidget {
    Q_OBJECT

public:
    SegmentedPicker(const Theme& theme, const std::vector<std::pair<QString, QString>>& segments,
                    int width, QWidget* parent = nullptr);

    // The segment with the tag, or none for a tag no segment has.
    void setSelectedTag(const std::optional<QString>& tag);
    std::optional<QString> selectedTag() const;
    QAbstractButton* segment(const QString& tag) const;

signals:
    // The user chose the segment.
    void chosen(const QString& tag);

private:
    QButtonGroup group_;
    std::vector<QString> tags_;
};

// A label of plain text, never markup, in the font and colour.
QLabel* plainLabel(const QString& text, const QFont& font, QColor colour,
                   QWidget* parent = nullptr);

// The bar at the top of a page: the title with its symbol in the monospaced title-3 font,
// then flexible space and the trailing widgets; padded 18, on the panel colour with a rule
// along its bottom edge.
UnderlinedPanel* headerBar(const Theme& theme, std::string_view symbolName, const QString& title,
                           const std::vector<QWidget*>& trailing = {});

// A box around an input: `padding` on every side, the panel colour (or `fill`), a 1-point
// outline in the border colour along a rounded rectangle of radius 6.
Surface* fieldBox(const Theme& theme, QWidget* field, int padding);
Surface* fieldBox(const Theme& theme, QWidget* field, int padding, const QColor& fill);

// A single-line field without a frame of its own, on the panel colour.
QLineEdit* plainField(const Theme& theme, const QFont& font, const QString& placeholder);

// Binds the field both ways to a text of the model: typing changes the model at once, and
// every change of the model's text shows in the field.
void bindText(QLineEdit& field, AppModel& model, const std::string& (AppModel::*get)() const,
              void (AppModel::*set)(std::string), void (AppModel::*changed)());

// Layouts without margins and with the spacing.
QHBoxLayout* row(QWidget* owner, int spacing);
QBoxLayout* column(QWidget* owner, int spacing);

} // namespace ostrel
