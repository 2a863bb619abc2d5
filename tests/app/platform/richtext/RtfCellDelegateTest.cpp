// A grid cell of rich text reads its RTF as the column holds it: a text column with the
// characters beyond ASCII as themselves, a binary column as an RTF file's bytes.
#include "platform/richtext/RtfCellDelegate.h"

#include <QStandardItemModel>
#include <QStyleOptionViewItem>

#include <gtest/gtest.h>

TEST(RtfCellDelegate, ARowIsAsTallAsItsTextWhateverTheColumnHolds) {
    const QString escaped = QStringLiteral("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Pe\\'f1a \\u26481?\\u20140?\\par}");
    const QString raw = QString::fromUtf8("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Peña 東京\\par}");
    QStandardItemModel model(1, 3);
    model.setData(model.index(0, 0), escaped, Qt::EditRole);
    model.setData(model.index(0, 1), raw, Qt::EditRole);
    model.setData(model.index(0, 2), escaped.toLatin1(), Qt::EditRole);   // a binary column
    RtfCellDelegate delegate;
    QStyleOptionViewItem narrow;
    narrow.rect = QRect(0, 0, 40, 20);   // the text wraps: its height follows its width
    const QSize expected = delegate.sizeHint(narrow, model.index(0, 0));
    EXPECT_EQ(delegate.sizeHint(narrow, model.index(0, 1)), expected) << "raw characters";
    EXPECT_EQ(delegate.sizeHint(narrow, model.index(0, 2)), expected) << "bytes";
}
