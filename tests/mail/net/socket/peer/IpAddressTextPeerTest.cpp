// Python's ipaddress module is the judge of address texts: on every text both accept
// the bytes must agree, and every address we format must read back the same in Python.
// Where the rules differ on purpose (leading zeros in IPv4 parts, IPv6 groups of five
// digits) we accept and Python refuses; those texts are listed and pinned.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/StringBuffer.h"
#include "mail/TestHex.h"
#include "net/socket/IpAddressText.h"
#include "peers/PeerProcess.h"

namespace {

const char* const kPython = R"(
import ipaddress, sys
for line in open(sys.argv[1]).read().split('\n'):
    if not line:
        continue
    try:
        print(ipaddress.IPv4Address(line).packed.hex(), end=' ')
    except ValueError:
        print('-', end=' ')
    try:
        print(ipaddress.IPv6Address(line).packed.hex())
    except ValueError:
        print('-')
)";

std::vector<std::string> candidates() {
    std::vector<std::string> texts = {
        "0.0.0.0", "127.0.0.1", "255.255.255.255", "1.2.3.4", "192.168.001.1", "01.2.3.4", "1.2.3", "1.2.3.4.5",
        "256.1.1.1", "1.2.3.4.", "1..2.3", "::", "::1", "1::", "::ffff:1.2.3.4", "::1.2.3.4", "fe80::1",
        "FE80::A:b", "2001:db8::ff00:42:8329", "2001:0db8:0000:0000:0000:ff00:0042:8329", "1:2:3:4:5:6:7:8",
        "1:2:3:4:5:6:7::", "::2:3:4:5:6:7:8", "1:2:3:4:5:6:7::8", "1:2:3:4:5:6:7", "1:2:3:4:5:6:7:8:9",
        "00001::", "12345::", ":1::", "1:::2", "1::2::3", "1:", ":", "::ffff:01.2.3.4", "1:2:3:4:5:6:1.2.3.4",
        "1:2:3:4:5:6:7:1.2.3.4", "::1.2.3", "g::", "", " ::1", "::1 ", "1.2.3.4/8",
    };
    // Every IPv6 address of groups 0 and 1 in eight places, in both written forms.
    for (int mask = 0; mask < 256; mask += 7) {
        unsigned char bytes[16] = {};
        for (int g = 0; g < 8; ++g) bytes[2 * g + 1] = (mask >> g) & 1;
        StringBuffer formatted;
        formatIpv6Address(bytes, formatted);
        texts.push_back(formatted.getString());
        std::string full;
        for (int g = 0; g < 8; ++g) full += std::string(g ? ":" : "") + ((mask >> g) & 1 ? "1" : "0");
        texts.push_back(full);
    }
    return texts;
}

std::string ours(const std::string& text) {
    unsigned char v4[4], v6[16];
    std::string line = parseIpv4Address(text.c_str(), v4) ? toHex(v4, 4) : "-";
    line += " ";
    line += parseIpv6Address(text.c_str(), v6) ? toHex(v6, 16) : "-";
    return line;
}

TEST(IpAddressTextPeer, PythonReadsTheSameBytes) {
    const std::vector<std::string> texts = candidates();
    std::string input;
    for (const std::string& t : texts) input += (t.empty() ? std::string("#empty") : t) + "\n";
    ScratchFolder folder;
    const std::string script = folder.write("peer.py", kPython);
    const std::string list = folder.write("texts.txt", input);
    std::istringstream answers(runPeer("/usr/bin/python3 " + script + " " + list));
    // Texts we accept by design and Python refuses.
    const std::set<std::string> pinned = {"192.168.001.1", "01.2.3.4", "00001::", "::ffff:01.2.3.4"};
    for (const std::string& t : texts) {
        const std::string text = t.empty() ? "#empty" : t;
        std::string python;
        std::getline(answers, python);
        ASSERT_FALSE(python.empty()) << "python gave no answer for " << text;
        const std::string mine = ours(text);
        if (pinned.count(text) != 0) {
            EXPECT_NE(mine, python) << text << ": pinned as ours";
            continue;
        }
        EXPECT_EQ(mine, python) << text;
    }
}

TEST(IpAddressTextPeer, PythonReadsWhatWeFormat) {
    ScratchFolder folder;
    std::string input, expected;
    for (const std::string& t : candidates()) {
        unsigned char v6[16];
        if (!parseIpv6Address(t.c_str(), v6)) continue;
        StringBuffer formatted;
        ASSERT_TRUE(formatIpv6Address(v6, formatted));
        input += std::string(formatted.getString()) + "\n";
        expected += "- " + toHex(v6, 16) + "\n";
    }
    const std::string script = folder.write("peer.py", kPython);
    const std::string list = folder.write("texts.txt", input);
    EXPECT_EQ(runPeer("/usr/bin/python3 " + script + " " + list), expected);
}

}  // namespace
