// What a DAV server says of its resources: only found properties count, hrefs are
// decoded, and anything that is not a multistatus is refused with a reason.
#include "platform/pim/DavMultistatus.h"

#include "app/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(DavMultistatus, KeepsFoundPropertiesOfEachResource) {
    const QByteArray xml =
        "<?xml version='1.0'?><d:multistatus xmlns:d='DAV:' xmlns:c='urn:ietf:params:xml:ns:caldav'>"
        "<d:response><d:href>/u/cal/</d:href><d:propstat><d:prop><d:resourcetype><d:collection/><c:calendar/>"
        "</d:resourcetype></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>"
        "<d:response><d:href>/u/cal/reuni%C3%B3n%201.ics</d:href>"
        "<d:propstat><d:prop><d:getetag>\"e1\"</d:getetag><d:getlastmodified>Tue, 05 Mar 2024 09:30:07 GMT"
        "</d:getlastmodified><c:calendar-data>BEGIN:VCALENDAR&#13;\nEND:VCALENDAR</c:calendar-data></d:prop>"
        "<d:status>HTTP/1.1 200 OK</d:status></d:propstat>"
        "<d:propstat><d:prop><d:getetag>\"stale\"</d:getetag></d:prop><d:status>HTTP/1.1 404 Not Found</d:status>"
        "</d:propstat></d:response>"
        "<d:response><d:href>/u/cal/gone.ics</d:href><d:status>HTTP/1.1 404 Not Found</d:status></d:response>"
        "</d:multistatus>";
    std::vector<DavResource> resources;
    QString error;
    ASSERT_TRUE(ReadMultistatus(xml, resources, error)) << error.toStdString();
    ASSERT_EQ(resources.size(), 3u);
    EXPECT_TRUE(resources[0].collection);
    EXPECT_EQ(resources[1].href, QStringLiteral("/u/cal/reunión 1.ics"));
    EXPECT_EQ(resources[1].etag, "\"e1\"");
    EXPECT_EQ(resources[1].lastModified, QDateTime(QDate(2024, 3, 5), QTime(9, 30, 7), Qt::UTC));
    EXPECT_EQ(resources[1].data, "BEGIN:VCALENDAR\r\nEND:VCALENDAR");
    EXPECT_TRUE(resources[1].found);
    EXPECT_FALSE(resources[2].found);
}

TEST(DavMultistatus, RefusesWhatIsNotAMultistatus) {
    for (const QByteArray& text : {QByteArray("<html><body>Login</body></html>"), QByteArray(""),
                                   QByteArray("<multistatus xmlns='DAV:'><response><href>/a</href>"),
                                   QByteArray("<d:multistatus xmlns:d='urn:other'/>")}) {
        std::vector<DavResource> resources;
        QString error;
        EXPECT_FALSE(ReadMultistatus(text, resources, error)) << text.toStdString();
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(resources.empty());
    }
}

// A server that goes away mid-answer without having announced a length leaves a listing that
// looks finished to the network layer: the run must take it for the lost connection it is.
TEST(DavMultistatus, TellsAListingCutShortFromAWholeOne) {
    struct Case { QByteArray text; bool cutShort; };
    const Case cases[] = {
        {"", true},
        {"<?xml version='1.0'?>", true},
        {"<multistatus xmlns='DAV:'><response><href>/a</href>", true},
        {"<multistatus xmlns='DAV:'/>", false},
        {"<multistatus xmlns='DAV:'><response><href>/a</href></response></multistatus>\n", false},
        {"<html><body>Login</body></html>", false},
    };
    for (const Case& c : cases) EXPECT_EQ(MultistatusCutShort(c.text), c.cutShort) << c.text.toStdString();
}

}  // namespace
