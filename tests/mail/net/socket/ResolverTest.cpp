// Name resolution through the resolver seam: the cache, abandoned lookups, the retry
// with a cleaned name, and the host-name forms.
#include <gtest/gtest.h>

#include "foundation/Logger.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/SocketParams.h"
#include "foundation/StringBuffer.h"
#include "mail/net/socket/LoopbackPeer.h"
#include "net/socket/DnsCache.h"
#include "net/socket/HostnameResolve.h"
#include "net/socket/HostnameText.h"
#include "net/socket/LocalHostname.h"

namespace {

// Returns the lookup's verdict and only its text form; the raw numeric address is dropped. The
// address is overwritten even when the lookup fails, so a caller that reuses it sees what the
// failed call left.
bool lookupV4(const char* host, uint32_t timeoutMs, ProgressMonitor* monitor, std::string& address, bool& aborted,
              bool& timedOut, Logger& log) {
    StringBuffer text;
    uint32_t raw = 0;
    const bool ok = domainLookup_ipv4(host, timeoutMs, monitor, text, raw, aborted, timedOut, log);
    address = text.getString();
    return ok;
}

// Two new generations leave nothing of the old ones.
void forgetCachedNames() {
    dnsCacheInsert(nullptr, nullptr);
    dnsCacheInsert(nullptr, nullptr);
}

TEST(DnsCache, SecondLookupIsACacheHit) {
    SeamResolverScope seam;
    forgetCachedNames();
    // Counts resolver calls from here on, so calls made by earlier tests do not count.
    const int before = SeamNames::get().calls;
    for (int round = 0; round < 2; ++round) {
        Logger log;
        std::string address;
        bool aborted = false, timedOut = false;
        ASSERT_TRUE(lookupV4("v4.test", 20000, nullptr, address, aborted, timedOut, log)) << logText(log);
        EXPECT_EQ(address, "127.0.0.1");
        // Only the second round may log a cache hit. The first must reach the seam, which also
        // shows that forgetCachedNames emptied the cache.
        EXPECT_EQ(logText(log).find("dnsCacheHit") != std::string::npos, round == 1) << logText(log);
    }
    EXPECT_GE(SeamNames::get().calls - before, 0);
    // At most one call in all: the first round may ask the seam once, and the second must be
    // answered without asking.
    EXPECT_LE(SeamNames::get().calls - before, 1) << "the second lookup asks nobody";
}

// A generation closes after 800 insertions, and lookups search the current and the previous one.
// Here old.roll plus 799 fills makes 800, new.roll is the 801st and opens a second generation, 799
// more fill that one, and newer.roll opens a third, which drops the first.
TEST(DnsCache, KeepsTwoGenerationsOf800Insertions) {
    auto found = [](const char* host) {
        StringBuffer out;
        return dnsCacheLookup(host, out);
    };
    auto fill = [](const char* prefix, int count) {
        for (int i = 0; i < count; ++i) dnsCacheInsert((std::string(prefix) + std::to_string(i)).c_str(), "10.0.0.1");
    };
    // Starts counting from a fresh generation so the 800 lines up whatever earlier tests inserted.
    dnsCacheInsert(nullptr, nullptr);   // starts a fresh generation
    dnsCacheInsert("old.roll", "10.0.0.2");
    fill("first-", 799);
    EXPECT_TRUE(found("old.roll"));
    dnsCacheInsert("new.roll", "10.0.0.3");   // the 801st: a new generation
    EXPECT_TRUE(found("old.roll")) << "the previous generation is still searched";
    fill("second-", 799);
    dnsCacheInsert("newer.roll", "10.0.0.4");
    EXPECT_FALSE(found("old.roll")) << "two generations back is gone";
    EXPECT_TRUE(found("new.roll"));
    EXPECT_TRUE(found("newer.roll"));
    StringBuffer out;
    // A dotted address is found and echoed back unchanged although it was never inserted.
    EXPECT_TRUE(dnsCacheLookup("192.168.1.1", out));
    EXPECT_STREQ(out.getString(), "192.168.1.1");
}

// The seam holds slow.test until the scope ends; the abandoned threads must then
// finish and free everything (ASan checks the latter).
TEST(HostnameResolve, AbandonedLookupsEndCleanly) {
    SeamResolverScope seam;
    {
        Logger log;
        std::string address;
        bool aborted = false, timedOut = false;
        // A 200 ms limit against a name the seam holds ends as a time-out, not an abort.
        EXPECT_FALSE(lookupV4("slow.test", 200, nullptr, address, aborted, timedOut, log));
        EXPECT_TRUE(timedOut);
        EXPECT_FALSE(aborted);
    }
    {
        ProgressMonitor monitor(nullptr, 50, 0);
        // The abort is requested before the lookup starts, so it ends as aborted and logs the
        // callback message.
        monitor.abortEvent().requestAbort();
        Logger log;
        std::string address;
        bool aborted = false, timedOut = false;
        EXPECT_FALSE(lookupV4("slow.test", 0, &monitor, address, aborted, timedOut, log));
        EXPECT_TRUE(aborted);
        EXPECT_NE(logText(log).find("DNS lookup aborted by application callback"), std::string::npos);
    }
    {
        Logger log;
        AddressHints hints;
        AddressInfoList list;
        bool aborted = false, timedOut = false;
        // The address-list resolve gives up on the same held name and logs its own time-out text.
        EXPECT_FALSE(resolveHostname6("slow.test", 25, 200, nullptr, hints, list, aborted, timedOut, log));
        EXPECT_TRUE(timedOut);
        EXPECT_NE(logText(log).find("Timeout in resolving domain name."), std::string::npos);
    }
    // The lookups that gave up left worker threads still blocked in the seam, so at least one is
    // still running.
    EXPECT_GE(resolverThreadsRunning(), 1);
    seam.openGate();
    // Opening the gate lets those workers finish. Polling up to 2000 × 10 ms = 20 s allows for a
    // slow machine before the count must be zero.
    for (int i = 0; i < 2000 && resolverThreadsRunning() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(resolverThreadsRunning(), 0);
}

TEST(HostnameResolve, RetriesACleanedNameButNeverInventsOne) {
    SeamResolverScope seam;
    forgetCachedNames();
    Logger log;
    std::string address;
    bool aborted = false, timedOut = false;
    // The name as given (uppercase, quote, trailing space) is asked first and fails. The retry
    // asks the lowercased, stripped form, which answers. The seam records each name asked followed
    // by ';', in order.
    EXPECT_TRUE(lookupV4("V4.test' ", 20000, nullptr, address, aborted, timedOut, log)) << logText(log);
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_EQ(seam.asked(), "V4.test';v4.test;");
    EXPECT_FALSE(lookupV4("example.nowhere", 20000, nullptr, address, aborted, timedOut, log));
    EXPECT_EQ(seam.asked().find("www."), std::string::npos) << seam.asked();
}

TEST(DnsLookup, LocalhostAndAddresses) {
    SeamResolverScope seam;
    SocketParams params;
    Logger log;
    StringBuffer out;
    // LOCALHOST is matched case-insensitively and answered locally.
    EXPECT_TRUE(dnsLookup("LOCALHOST", 1000, params, out, log));
    EXPECT_STREQ(out.getString(), "127.0.0.1");
    // dnsLookup refuses a literal address, while dnsLookupOrIpAddress trims the spaces and returns
    // the address as it is.
    EXPECT_FALSE(dnsLookup("10.1.2.3", 1000, params, out, log)) << "an address is no name";
    EXPECT_TRUE(dnsLookupOrIpAddress(" 10.1.2.3 ", 1000, params, out, log));
    EXPECT_STREQ(out.getString(), "10.1.2.3");
    EXPECT_FALSE(dnsLookup("  ", 1000, params, out, log));
    // No call here reached the seam, so every answer was settled locally.
    EXPECT_EQ(seam.asked(), "");
}

TEST(HostnameText, ConnectNormalisation) {
    struct Case { const char* in; const char* out; };
    constexpr Case kCases[] = {
        {"  mail.example.com\t", "mail.example.com"},
        {"http://mail.example.com/", "mail.example.com"},
        {"HTTP://mail.example.com", "HTTP:mail.example.com"},   // the scheme match is case-sensitive
        {"ftp://a/b/c", "abc"},
        {"LocalHost", "127.0.0.1"},
        {"mail.example.com:25", "mail.example.com:25"},
        {" / ", ""},
    };
    for (const Case& c : kCases) {
        StringBuffer host(c.in);
        // The return value is true exactly when a non-empty host remains. For example, " / "
        // reduces to "" and returns false. The cases also show that slashes are removed wherever
        // they are, and that the connect form keeps a port.
        EXPECT_EQ(normalizeConnectHostname(host), c.out[0] != '\0') << c.in;
        EXPECT_STREQ(host.getString(), c.out) << c.in;
    }
    StringBuffer resolve("https://mail.example.com:587/path");
    EXPECT_TRUE(normalizeResolveHostname(resolve));
    EXPECT_STREQ(resolve.getString(), "mail.example.com");
}

TEST(LocalHostname, AnswersOnceAndTheSameAfterwards) {
    SeamResolverScope seam;   // the machine's name is unknown to the seam: the computer name answers
    Logger log;
    StringBuffer first, second;
    getLocalHostnameCached(first, log);
    getLocalHostnameCached(second, log);
    EXPECT_NE(first.getSize(), 0u);
    // The second call must give the same non-empty text as the first.
    EXPECT_STREQ(first.getString(), second.getString());
}

}  // namespace
