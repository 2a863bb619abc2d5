// Python's xml.etree is the reader of the log's XML (it is what lands in error.txt):
// hostile values and tags must still give a document it parses, with the values'
// text intact wherever XML can carry it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "foundation/Logger.h"
#include "foundation/StringBuffer.h"
#include "mail/TestHex.h"
#include "peers/PeerProcess.h"

namespace {

// Pairs a value sent to the logger with the text an XML parser should read back from it.
struct Hostile {
    std::string value;
    std::string parsed;   // what a parser reads back
};

// The UTF-8 bytes of U+FFFD, the Unicode replacement character.
const std::string kReplacement = "\xEF\xBF\xBD";

// Each control byte and each invalid UTF-8 byte comes back as one replacement character. CDATA
// markers, "&", "<" and valid UTF-8 must come back unchanged.
const std::vector<Hostile> kValues = {
    {"plain", "plain"},
    {"ends a section ]]> early", "ends a section ]]> early"},
    {"<![CDATA[ both markers ]]>", "<![CDATA[ both markers ]]>"},
    {"]]]]>>", "]]]]>>"},
    {"a < b && c > d", "a < b && c > d"},
    {"line\nbreak\tand tab", "line\nbreak\tand tab"},
    {"&amp; stays as written", "&amp; stays as written"},
    {"control \x01 and \x1f", "control " + kReplacement + " and " + kReplacement},
    {"not utf-8 \xff\xfe", "not utf-8 " + kReplacement + kReplacement},
    {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
    {"", ""},
};

TEST(LoggerXmlPeer, PythonParsesHostileValuesAndTags) {
    Logger log;
    log.enterContext("1st context", true);
    for (const auto& v : kValues) {
        log.logInfo(v.value.c_str());
        log.logError(v.value.c_str());
        log.logData("value", v.value.c_str());
    }
    // Tags holding characters that XML names do not allow. Each tag is used both as a data name
    // and as a context name.
    for (const char* tag : {"a:b", "<evil>", "quote\"d", "caf\xC3\xA9", "-dash", "ok.name-1"}) {
        log.logData(tag, "tagged");
        log.enterContext(tag, true);
        log.logInfo("inside");
        log.leaveContext();
    }
    log.leaveContext();
    StringBuffer xml;
    log.getErrorXml(xml);

    ScratchFolder dir;
    const std::string file = dir.write("log.xml", xml.getString());
    const std::string script =
        "import sys, xml.etree.ElementTree as ET\n"
        "root = ET.parse(sys.argv[1]).getroot()\n"
        "for e in root.iter():\n"
        "    t = (e.text or '') if len(e) == 0 else ''\n"
        "    print(e.tag, t.encode('utf-8').hex() or '-')\n";
    // The 2>&1 sends a parse error into the same stream, so the size check then fails and shows
    // the XML.
    std::istringstream parsed(runPeer("/usr/bin/python3 -c \"" + script + "\" " + file + " 2>&1"));

    std::vector<std::pair<std::string, std::string>> elements;
    std::string tag, text;
    while (parsed >> tag >> text) elements.emplace_back(tag, text);
    ASSERT_GT(elements.size(), 3u) << "Python could not parse the log:\n" << xml.getString();
    // iter walks in document order: the root, the context, then info, error and value for each
    // value.
    EXPECT_EQ(elements[0].first, "TarnvikLog");
    EXPECT_EQ(elements[1].first, "_1st_context");
    size_t at = 2;
    for (const auto& v : kValues) {
        for (const char* kind : {"info", "error", "value"}) {
            ASSERT_LT(at, elements.size());
            EXPECT_EQ(elements[at].first, kind);
            EXPECT_EQ(elements[at].second, hexOrDash(v.parsed)) << kind << " of \"" << v.value << "\"";
            ++at;
        }
    }
    // Each tag appears twice (the data element, then the context element) followed by the "info"
    // logged inside. Disallowed characters become "_", and "é" is two bytes, so it becomes two
    // underscores. A leading "-" gets "_" put in front of it.
    for (const char* tag : {"a_b", "_evil_", "quote_d", "caf__", "_-dash", "ok.name-1"}) {
        ASSERT_LT(at + 2, elements.size());
        EXPECT_EQ(elements[at].first, tag);
        EXPECT_EQ(elements[at + 1].first, tag);
        EXPECT_EQ(elements[at + 2].first, "info");
        at += 3;
    }
}

}  // namespace
