#include "platform/richtext/RtfDocumentAdaptor.h"

#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

using namespace rtf;

namespace {

// The editors ask before each change whether it would alter protected text.
TEST(RtfProtectedText, EditsThatTouchItAreRecognised) {
    QTextDocument document;
    RtfDocumentAdaptor::loadRtf(R"({\rtf1 open \protect locked\protect0  free\par next})", document);
    struct Case { int start, end; bool touches; };
    const Case cases[] = {
        {0, 0, false},     // caret before any text
        {2, 2, false},     // caret inside free text
        {5, 5, false},     // caret where protected text begins: typing goes before it
        {7, 7, true},      // caret inside protected text
        {11, 11, false},   // caret where protected text ends
        {0, 5, false},     // selection up to it
        {4, 6, true},      // selection reaching into it
        {11, 17, false},   // selection after it, across the paragraph end
    };
    for (const Case& c : cases) {
        QTextCursor cursor(&document);
        cursor.setPosition(c.start);
        cursor.setPosition(c.end, QTextCursor::KeepAnchor);
        EXPECT_EQ(RtfDocumentAdaptor::touchesProtectedText(cursor), c.touches) << c.start << ".." << c.end;
    }
}

}  // namespace
