// The grid's header as it draws its captions: one wider than its column is read from its
// first letter ("Contact pers"), never cut at both ends ("ontact"); the others stay centred.
#include "platform/grid/GridHeader.h"

#include <QStandardItemModel>
#include <QStyleOptionHeader>
#include <QTableView>

#include <gtest/gtest.h>

namespace {

class DrawnHeader : public GridHeader {
public:
    using GridHeader::GridHeader;
    Qt::Alignment CaptionAlignment(int section) const {
        QStyleOptionHeader option;
        initStyleOption(&option);
        initStyleOptionForIndex(&option, section);
        return option.textAlignment;
    }
};

TEST(GridHeader, ACaptionWiderThanItsColumnShowsItsStart) {
    QStandardItemModel rows(1, 2);
    rows.setHorizontalHeaderLabels({"Contact person", "Name"});
    QTableView grid;
    auto* header = new DrawnHeader(&grid);
    grid.setHorizontalHeader(header);
    grid.setModel(&rows);
    grid.resize(400, 200);
    grid.show();
    header->resizeSection(0, 40);
    header->resizeSection(1, 200);
    EXPECT_EQ(header->CaptionAlignment(0) & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    EXPECT_EQ(header->CaptionAlignment(1) & Qt::AlignHorizontal_Mask, header->defaultAlignment() & Qt::AlignHorizontal_Mask);
}

}  // namespace
