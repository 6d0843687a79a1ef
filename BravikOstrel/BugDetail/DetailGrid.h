#pragma once

#include "MainWindow/Theme.h"

#include <QString>
#include <QWidget>
#include <utility>
#include <vector>

class QGridLayout;
class QLabel;

namespace ostrel {

// Label and value rows: labels in the monospaced caption and the secondary colour, values in
// the monospaced callout, selectable; both plain text.
class DetailGrid final : public QWidget {
public:
    explicit DetailGrid(const Theme& theme, QWidget* parent = nullptr);

    // The rows, top to bottom; the labels of one grid are distinct.
    void setRows(const std::vector<std::pair<QString, QString>>& rows);
    std::vector<std::pair<QString, QString>> rows() const;

private:
    Theme theme_;
    QGridLayout* grid_;
    std::vector<std::pair<QLabel*, QLabel*>> cells_;
};

} // namespace ostrel
