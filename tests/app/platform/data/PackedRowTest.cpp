#include "platform/data/PackedRow.h"

#include <QDateTime>

#include "app/QtPrinters.h"

#include <gtest/gtest.h>

TEST(PackedRow, EveryValueComesBackAsItWent) {
    const QVariantList values{
        QVariant(),                                   // NULL
        QString(""),                                  // an empty text is not NULL
        QString::fromUtf8("Ñandú € 中文 😀"),
        QVariant(qint64(-9007199254740993LL)),
        QVariant(0.1),
        QVariant(true),
        QVariant(false),
        QByteArray("\x00\xFF\x00", 3),
        QByteArray(100000, 'x'),                      // larger than any offset a short would hold
        QDate(1, 1, 1),
        QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58, 999)),
        QTime(12, 30),
    };
    PackedRow::Builder builder;
    builder.start(int(values.size()));
    for (const QVariant& v : values)
        builder.append(v);
    PackedRow row = builder.finish();
    ASSERT_EQ(row.size(), values.size());
    for (int i = 0; i < values.size(); ++i) {
        EXPECT_EQ(row.isNull(i), !values[i].isValid()) << i;
        EXPECT_EQ(row.at(i), values[i]) << i;
    }
    EXPECT_FALSE(row.at(values.size()).isValid());

    row.set(2, QVariant());                           // repacking moves the values after it
    row.set(0, QString("primero"));
    EXPECT_TRUE(row.isNull(2));
    EXPECT_EQ(row.at(0), QVariant(QString("primero")));
    EXPECT_EQ(row.at(8), values[8]);
    EXPECT_EQ(row.at(10), values[10]);

    const PackedRow empty(3);
    EXPECT_EQ(empty.size(), 3);
    EXPECT_TRUE(empty.isNull(1));
}
