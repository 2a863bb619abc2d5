#include "platform/data/PackedRow.h"
#include "platform/data/RowBlocks.h"

#include <QDateTime>

#include <iterator>
#include <limits>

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

// A grid reads a date-time's fields straight from the row, whichever way it was packed;
// any other value, NULL or a column beyond the row has none.
TEST(PackedRow, DateTimeFieldsComeBackWithoutAQDateTime) {
    const QDate day(2024, 3, 31);
    const QTime atHalfPast(2, 30);
    PackedRow::Builder builder;
    builder.start(4);
    builder.appendDateTime(day, atHalfPast);
    builder.append(QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58, 999)));
    builder.append(QString("2024-03-31 02:30:00"));
    builder.appendNull();
    const PackedRow row = builder.finish();
    QDate date;
    QTime time;
    ASSERT_TRUE(row.dateTimeAt(0, date, time));
    EXPECT_EQ(date, day);
    EXPECT_EQ(time, atHalfPast);
    ASSERT_TRUE(row.dateTimeAt(1, date, time));
    EXPECT_EQ(date, QDate(2024, 2, 29));
    EXPECT_EQ(time, QTime(23, 59, 58, 999));
    for (int column : {2, 3, 4}) EXPECT_FALSE(row.dateTimeAt(column, date, time)) << column;
}

// Integers keep only the bytes that carry them, and a row's offsets take the narrowest
// width its size allows: values at each edge come back whole, whatever their neighbours.
TEST(PackedRow, IntegersAndOffsetsOfEveryWidthComeBackWhole) {
    const qint64 integers[] = {0, 1, -1, 127, 128, -128, -129, 255, 256, 32767, -32768, 65535, 8388607,
                               -8388609, 2147483647, -2147483648LL, 4294967296LL, 1099511627775LL,
                               std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()};
    // Text lengths that put the row just under and over 256 bytes and 64 KiB.
    const qsizetype texts[] = {0, 100, 200, 230, 240, 250, 260, 65000, 65400, 65535, 70000};
    for (const qsizetype length : texts) {
        PackedRow::Builder builder;
        builder.start(int(std::size(integers)) + 2);
        for (const qint64 value : integers)
            builder.appendInt(value);
        builder.append(QString(length, QChar(u'a')));
        builder.appendNull();
        const PackedRow row = builder.finish();
        ASSERT_EQ(row.size(), int(std::size(integers)) + 2) << length;
        for (size_t i = 0; i < std::size(integers); ++i)
            EXPECT_EQ(row.at(int(i)), QVariant(integers[i])) << length << " " << integers[i];
        EXPECT_EQ(row.at(int(std::size(integers))).toString().size(), length);
        EXPECT_TRUE(row.isNull(int(std::size(integers)) + 1)) << length;

        PackedRow copy = row;                         // a copy stands on its own
        copy.set(0, QString("otro"));
        EXPECT_EQ(row.at(0), QVariant(qint64(0)));
        EXPECT_EQ(copy.at(0), QVariant(QString("otro")));
        EXPECT_EQ(copy.at(int(std::size(integers)) - 1), QVariant(integers[std::size(integers) - 1]));
    }
}

// A list's rows kept in its blocks read as they were packed, across many blocks and in every
// offset width; a copy of one, and one changed, have their own bytes and outlive the blocks.
TEST(PackedRow, RowsKeptInBlocksReadAsTheyWentAndWhatOutlivesThemIsTheirOwn) {
    const qsizetype lengths[] = {0, 10, 300, 70000};   // offsets of one, two and four bytes
    std::vector<PackedRow> rows;
    PackedRow copy, changed;
    {
        RowBlocks blocks;
        for (int i = 0; i < 40000; ++i) {
            PackedRow::Builder builder;
            builder.start(3);
            builder.appendInt(i);
            builder.append(QString(lengths[i % 4], QChar(u'a' + i % 26)));
            builder.appendNull();
            rows.push_back(builder.finish());
            rows.back().keepIn(blocks);
        }
        for (int i = 0; i < int(rows.size()); ++i) {
            ASSERT_EQ(rows[size_t(i)].size(), 3) << i;
            ASSERT_EQ(rows[size_t(i)].at(0), QVariant(qint64(i))) << i;
            ASSERT_EQ(rows[size_t(i)].at(1), QVariant(QString(lengths[i % 4], QChar(u'a' + i % 26)))) << i;
            ASSERT_TRUE(rows[size_t(i)].isNull(2)) << i;
        }
        copy = rows[3];
        changed = std::move(rows[7]);
        changed.set(2, QString("cambiado"));
        rows.clear();
    }
    EXPECT_EQ(copy.at(0), QVariant(qint64(3)));
    EXPECT_EQ(copy.at(1).toString().size(), 70000);
    EXPECT_EQ(changed.at(0), QVariant(qint64(7)));
    EXPECT_EQ(changed.at(1).toString(), QString(70000, QChar(u'h')));
    EXPECT_EQ(changed.at(2), QVariant(QString("cambiado")));
}
