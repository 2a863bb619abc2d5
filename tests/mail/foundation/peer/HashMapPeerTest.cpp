// Python is the judge of where a key lands: md5 of its bytes, crc32 of the 16 digest
// bytes, modulo the bucket count. Persisted tables and other processes that share the
// scheme depend on these exact indexes.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "foundation/HashMap.h"
#include "mail/TestHex.h"
#include "peers/PeerProcess.h"

namespace {

TEST(HashMapPeer, BucketsMatchPythonsMd5ThenCrc32) {
    const std::vector<std::string> keys = {"", "a", "Content-Type", "CN=Plandora Root CA", "Cumpleaños de José",
                                           std::string("nul\0inside", 10), std::string(1000, 'k')};
    const int counts[] = {1, 100, 400, 499, 1031, 65536};
    std::string command =
        "/usr/bin/python3 -c \"import hashlib,sys,zlib\n"
        "for h in sys.argv[1:]:\n"
        "  print(zlib.crc32(hashlib.md5(bytes.fromhex(h)).digest()))\n\"";
    for (const std::string& key : keys) command += " '" + toHex(key) + "'";
    std::istringstream peer(runPeer(command));
    size_t checked = 0;
    for (const std::string& key : keys) {
        uint64_t crc = 0;
        ASSERT_TRUE(peer >> crc) << "Python answered for every key";
        for (int count : counts) {
            EXPECT_EQ(HashMap::bucketOf(key.data(), uint32_t(key.size()), count), crc % count)
                << toHex(key) << " in " << count << " buckets";
        }
        ++checked;
    }
    EXPECT_EQ(checked, keys.size());
}

}  // namespace
