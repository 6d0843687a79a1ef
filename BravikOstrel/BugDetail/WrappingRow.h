#pragma once

#include <QLayout>
#include <vector>

namespace ostrel {

// A row of controls that goes on to further lines where its width does not hold them all,
// so that none runs off the edge of a narrow pane. Items line up from the left; those added
// after addStretch() keep to the right end of their line, as after a box layout's stretch.
// Each line is as high as its highest item; items that cannot grow are centred in it.
class WrappingRow final : public QLayout {
public:
    explicit WrappingRow(int spacing);
    ~WrappingRow() override;
    WrappingRow(const WrappingRow&) = delete;
    WrappingRow& operator=(const WrappingRow&) = delete;

    void addStretch();

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    struct Entry {
        QLayoutItem* item;
        bool trailing;
    };

    // Lays the items out in `area`, placing them only when `place` is set; the height taken.
    int arrange(const QRect& area, bool place) const;

    std::vector<Entry> entries_;
    bool trailing_ = false;
};

} // namespace ostrel
