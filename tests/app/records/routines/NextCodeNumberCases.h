#pragma once
// NextCodeNumber cases run the same way on every database the program speaks to.
#include "records/CodeNumbering.h"
#include "platform/data/Connection.h"

#include <gtest/gtest.h>

inline void ExpectNextCodeNumbers(Connection& db)
{
    ASSERT_TRUE(db.execute("DROP TABLE IF EXISTS CODIGOS"));
    ASSERT_TRUE(db.execute("CREATE TABLE CODIGOS (Codigo VARCHAR(20) PRIMARY KEY, ID_IDIOMAS VARCHAR(2))"));

    QString next;
    QString error;
    ASSERT_TRUE(NextCodeNumber("CODIGOS", "Codigo", "", db, {}, next, &error)) << error.toStdString();
    EXPECT_EQ(next, "") << "an empty table has no next code";

    const char* rows[][2] = {{"9", "ES"}, {"10", "ES"}, {"AB-7", "EN"}, {"AB-12", "EN"},
                             {"AB-9", "ES"}, {"X'1", "EN"}};
    for (const auto& row : rows)
        ASSERT_TRUE(db.execute("INSERT INTO CODIGOS VALUES (?, ?)", {row[0], row[1]}));

    struct Case { const char* pattern; const char* language; const char* next; };
    const Case cases[] = {
        {"", nullptr, "AB-13"},         // the longest keys decide: AB-12 beats 9 and 10
        {"1%", nullptr, "11"},          // "10" counts above "9" although keys are text
        {"AB%", "EN", "AB-13"},
        {"AB%", "ES", "AB-10"},
        {"", "ES", "AB-10"},
        {"X'%", "EN", "X'2"},           // a quote in the pattern is bound, not spliced into the SQL
        {"Z%", nullptr, ""},
        {"' OR '1'='1", nullptr, ""},
    };
    for (const auto& c : cases) {
        CodeConditions conditions;
        if (c.language)
            conditions.emplace_back("ID_IDIOMAS", QString(c.language));
        ASSERT_TRUE(NextCodeNumber("CODIGOS", "Codigo", c.pattern, db, conditions, next, &error))
            << c.pattern << ": " << error.toStdString();
        EXPECT_EQ(next, c.next) << c.pattern << " / " << (c.language ? c.language : "any");
    }

    EXPECT_FALSE(NextCodeNumber("NO_SUCH_TABLE", "Codigo", "", db, {}, next, &error));
    EXPECT_FALSE(error.isEmpty());
    ASSERT_TRUE(db.execute("DROP TABLE CODIGOS"));
}
