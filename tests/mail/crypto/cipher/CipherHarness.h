#pragma once
// One harness for every cipher engine, so each known answer is checked the same way:
// the message whole, again after a fresh set-up of the same engine, and as first,
// middle and last chunks whose results, put together, must equal the whole.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "mail/TestHex.h"

namespace cipher_harness {

// A buffer holding the bytes of a string.
struct Bytes : DataBuffer {
    explicit Bytes(const std::string& s) { append(s.data(), static_cast<uint32_t>(s.size())); }
};

// A log that keeps its lines as text, so a test can look for a message.
struct TextLog : LogBase {
    std::string text;
    bool logError(const char* line) override { return text += std::string(line) + "\n", true; }
    bool logInfo(const char* line) override { return text += std::string(line) + "\n", true; }
    bool logData(const char* tag, const char* value) override {
        return text += std::string(tag) + "=" + value + "\n", true;
    }
    bool has(const std::string& part) const { return text.find(part) != std::string::npos; }
};

// The result's bytes; "<null>" for a failed operation.
inline std::string take(DataBuffer* result) {
    if (!result) return "<null>";
    std::string s(reinterpret_cast<const char*>(result->getData()), result->getSize());
    delete result;
    return s;
}

// An engine seen through its operations. configure() sets key, IV and mode afresh with
// a padding scheme that adds nothing to whole blocks; the chunk operations take the
// chunks of one message and answer the concatenated results.
struct Ops {
    std::function<void()> configure;
    std::function<std::string(const std::string&)> encryptAll, decryptAll;
    std::function<std::string(const std::vector<std::string>&)> encryptChunks, decryptChunks;
};

// First, middle and last pieces at block boundaries; only the first is never empty.
inline std::vector<std::string> splitAtBlocks(const std::string& m, size_t block) {
    const size_t blocks = m.size() / block;
    if (blocks < 3) return {m.substr(0, block), "", m.substr(block)};
    const size_t a = block, b = block * (blocks - 1);
    return {m.substr(0, a), m.substr(a, b - a), m.substr(b)};
}

inline void checkVector(Ops& ops, const std::string& plain, const std::string& cipher, size_t block,
                        const std::string& label, bool encrypt = true, bool decrypt = true) {
    for (int round = 0; round < 2; ++round) {   // the second after a fresh set-up of the same engine
        ops.configure();
        if (encrypt) {
            EXPECT_EQ(toHex(ops.encryptAll(plain)), toHex(cipher)) << label << " encrypt, round " << round;
        }
        ops.configure();
        if (decrypt) {
            EXPECT_EQ(toHex(ops.decryptAll(cipher)), toHex(plain)) << label << " decrypt, round " << round;
        }
    }
    if (ops.encryptChunks && encrypt) {
        ops.configure();
        EXPECT_EQ(toHex(ops.encryptChunks(splitAtBlocks(plain, block))), toHex(cipher)) << label << " encrypt chunks";
    }
    if (ops.decryptChunks && decrypt) {
        ops.configure();
        EXPECT_EQ(toHex(ops.decryptChunks(splitAtBlocks(cipher, block))), toHex(plain)) << label << " decrypt chunks";
    }
}

// Chunk operations of the engines whose chunks take a caller's state buffer and record.
template <typename Engine>
std::string encryptInChunks(Engine& e, const std::vector<std::string>& chunks) {
    LogNull log;
    DataBuffer state;
    std::string out;
    for (size_t i = 0; i < chunks.size(); ++i) {
        Bytes in(chunks[i]);
        if (i == 0) out += take(e.encryptFirstChunk(in, state, log));
        else if (i + 1 < chunks.size()) out += take(e.encryptMiddleChunk(in, state, log));
        else out += take(e.encryptLastChunk(in, state, log));
    }
    return out;
}

template <typename Engine>
std::string decryptInChunks(Engine& e, const std::vector<std::string>& chunks) {
    LogNull log;
    uint8_t chain[16] = {};
    std::string out;
    for (size_t i = 0; i < chunks.size(); ++i) {
        Bytes in(chunks[i]);
        if (i == 0) out += take(e.decryptFirstChunk(in, chain, log));
        else if (i + 1 < chunks.size()) out += take(e.decryptMiddleChunk(in, chain, log));
        else out += take(e.decryptLastChunk(in, chain, log));
    }
    return out;
}

template <typename Engine>
Ops opsOf(std::shared_ptr<Engine> e, std::function<void(Engine&)> configure) {
    LogNull* log = new LogNull;   // lives as long as the lambdas that share it
    std::shared_ptr<LogNull> shared(log);
    Ops ops{[e, configure] { configure(*e); },
            [e, shared](const std::string& m) {
                Bytes in(m);
                return take(e->encryptAll(in, *shared));
            },
            [e, shared](const std::string& m) {
                Bytes in(m);
                return take(e->decryptAll(in, *shared));
            },
            {}, {}};
    if constexpr (requires(Engine& x, DataBuffer& d, LogNull& l) { x.encryptFirstChunk(d, d, l); })
        ops.encryptChunks = [e](const std::vector<std::string>& c) { return encryptInChunks(*e, c); };
    ops.decryptChunks = [e](const std::vector<std::string>& c) { return decryptInChunks(*e, c); };
    return ops;
}

// A record of a NIST-style vector file: its fields by name and the section it is in.
struct Record {
    std::string section;   // "ENCRYPT" or "DECRYPT"
    std::map<std::string, std::string> fields;
    std::string hex(const std::string& name) const {
        auto it = fields.find(name);
        return it == fields.end() ? std::string() : fromHex(it->second);
    }
    bool has(const std::string& name) const { return fields.count(name) != 0; }
};

inline std::string vectorsDir() { return "/usr/lib/python3/dist-packages/cryptography_vectors/ciphers/"; }

inline std::vector<Record> readVectors(const std::string& relative) {
    std::ifstream file(vectorsDir() + relative);
    std::vector<Record> records;
    std::string line, section = "ENCRYPT";
    Record current;
    auto flush = [&] {
        if (!current.fields.empty()) records.push_back(current);
        current = Record();
        current.section = section;
    };
    current.section = section;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') {
            if (line.empty()) flush();
            continue;
        }
        if (line[0] == '[') {
            flush();
            section = line.substr(1, line.find(']') - 1);
            current.section = section;
            continue;
        }
        const size_t eq = line.find(" = ");
        if (eq == std::string::npos) continue;
        std::string name = line.substr(0, eq);
        if (name == "COUNT") flush();
        current.fields[name] = line.substr(eq + 3);
    }
    flush();
    return records;
}

}  // namespace cipher_harness
