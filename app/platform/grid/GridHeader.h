#pragma once
// The grid's column header. A caption wider than its column shows its start. Its arrow
// shows the order the rows on screen are in, which a sort over many rows reaches only after
// steps of its own: until then the arrow stays where the rows' order is, or shows nowhere,
// never over rows in another order. The sort asked for stays the header's sort indicator,
// as a click turns it and a layout keeps it.
#include <QHeaderView>

class GridHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit GridHeader(QWidget* parent = nullptr);

protected:
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override;
};
