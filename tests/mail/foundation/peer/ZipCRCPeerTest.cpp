// Python's zlib.crc32 is the reference: it is the CRC-32 that zip and zlib readers check.
#include "foundation/ZipCRC.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

namespace {

// Builds a file name that carries the process id, under TMPDIR or /tmp when TMPDIR is unset, so
// test processes running at the same time don't overwrite each other's input.
std::string tempPath() {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/plandora-crc-" + std::to_string(getpid()) + ".bin";
}

// The CRC that /usr/bin/python3's zlib computes over the bytes, as unsigned decimal.
uint32_t pythonCrc32(const std::string& bytes) {
    const std::string path = tempPath();
    // The temporary ofstream is destroyed at the end of this statement, which flushes and closes
    // the file before python opens it.
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    const std::string command =
        "/usr/bin/python3 -c 'import sys, zlib; print(zlib.crc32(open(sys.argv[1], \"rb\").read()))' " + path;
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    unsigned long value = 0;
    // Exactly one unsigned decimal must be converted; Python 3's zlib.crc32 prints a non-negative
    // value, so it fits in unsigned long.
    EXPECT_EQ(std::fscanf(pipe, "%lu", &value), 1);
    EXPECT_EQ(pclose(pipe), 0);
    std::remove(path.c_str());
    return uint32_t(value);
}

TEST(ZipCRCPeer, AgreesWithPythonZlib) {
    std::mt19937 random(20261212);
    std::string mebibyte(1 << 20, '\0');
    for (char& c : mebibyte) c = char(random());
    const std::string inputs[] = {"", "123456789", std::string(1, '\xFF'), mebibyte.substr(0, 4097), mebibyte};
    for (const std::string& input : inputs) {
        const uint32_t expected = pythonCrc32(input);
        EXPECT_EQ(ZipCRC::crc32Of(input.data(), uint32_t(input.size())), expected) << input.size() << " bytes";
        ZipCRC running;
        // Feeds 1000-byte slices with a shorter last one (4097 bytes gives four slices of 1000 and
        // one of 97), so update must carry the CRC across calls; for empty input the loop never
        // runs.
        for (size_t i = 0; i < input.size(); i += 1000) {
            running.update(input.data() + i, uint32_t(std::min<size_t>(1000, input.size() - i)));
        }
        EXPECT_EQ(running.getCrc32(), expected) << input.size() << " bytes in pieces";
    }
    // Pins the reference itself to the well-known check value, so a different Python CRC fails
    // here instead of quietly changing every expected result.
    EXPECT_EQ(pythonCrc32("123456789"), 0xCBF43926u);
}

}  // namespace
