/*
 * Runs any digest engine through one known-answer check. Each Engine is three closures over one
 * shared digest object: start resets it, feed hashes a string, and finish writes the digest and
 * returns it in hex, so calls go start, then any number of feeds, then finish. engineOf wraps
 * classes that have initialize, update, finalize and a compile-time kDigestLength. sha2Engine
 * wraps a Sha2 created by bit size, whose output length is asked at run time. checkKnownAnswer
 * builds one engine by name and drives it three ways over the same message.
 */
#pragma once
// One harness for every digest engine, so each known answer is checked the same way:
// the message whole, again on an object that has just digested something else and
// been reset, and fed in uneven pieces that straddle the block boundaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "crypto/hash/Md2.h"
#include "crypto/hash/Md4.h"
#include "crypto/hash/Md5.h"
#include "crypto/hash/Ripemd.h"
#include "crypto/hash/Sha1.h"
#include "crypto/hash/Sha2.h"
#include "mail/TestHex.h"

namespace digest_harness {

struct Engine {
    std::function<void()> start;
    std::function<void(const std::string&)> feed;
    std::function<std::string()> finish;
};

// The shared_ptr lets all three closures, and every copy of the Engine, act on the same object.
template <typename T>
Engine engineOf(std::shared_ptr<T> d) {
    return {[d] { d->initialize(); },
            [d](const std::string& s) { d->update(s.data(), static_cast<uint32_t>(s.size())); },
            [d] {
                uint8_t out[T::kDigestLength];
                d->finalize(out);
                return toHex(out, sizeof out);
            }};
}

inline Engine sha2Engine(int bits) {
    std::shared_ptr<Sha2> d(Sha2::createNew(bits));
    return {[d] { d->reset(); },
            [d](const std::string& s) { d->update(s.data(), static_cast<uint32_t>(s.size())); },
            [d] {
                // 64 bytes holds the largest SHA-2 output here, 512 bits; only digestLength()
                // bytes are encoded, so SHA-384 yields 48.
                uint8_t out[64];
                d->finalize(out);
                return toHex(out, d->digestLength());
            }};
}

// By the names hashlib uses (and "ripemd128", "ripemd256", "ripemd320").
inline Engine engineFor(const std::string& name) {
    if (name == "md2") return engineOf(std::make_shared<Md2>());
    if (name == "md4") return engineOf(std::make_shared<Md4>());
    if (name == "md5") return engineOf(std::make_shared<Md5>());
    if (name == "sha1") return engineOf(std::make_shared<Sha1>());
    if (name == "sha256") return sha2Engine(256);
    if (name == "sha384") return sha2Engine(384);
    if (name == "sha512") return sha2Engine(512);
    if (name == "ripemd128") return engineOf(std::make_shared<Ripemd128>());
    if (name == "ripemd160") return engineOf(std::make_shared<Ripemd160>());
    if (name == "ripemd256") return engineOf(std::make_shared<Ripemd256>());
    if (name == "ripemd320") return engineOf(std::make_shared<Ripemd320>());
    ADD_FAILURE() << "no engine named " << name;
    // After recording the failure, it still returns a working engine, so checkKnownAnswer runs on
    // instead of calling an empty std::function. The digests then fail as well.
    return engineOf(std::make_shared<Md5>());
}

inline void checkKnownAnswer(const std::string& algorithm, const std::string& message, const std::string& digest) {
    SCOPED_TRACE(algorithm + " of " + std::to_string(message.size()) + " bytes");
    Engine engine = engineFor(algorithm);

    engine.start();
    engine.feed(message);
    EXPECT_EQ(engine.finish(), digest) << "whole";

    // A different message is digested first, so the reset must clear both its data and its length
    // count.
    engine.start();
    engine.feed("something else entirely");
    engine.finish();
    engine.start();
    engine.feed(message);
    EXPECT_EQ(engine.finish(), digest) << "after a reset";

    // The piece sizes sit around the 64-byte and 128-byte block edges and repeat every seven
    // pieces. A 26-byte message is fed as 1, 3, then the remaining 22.
    static const size_t kPieces[] = {1, 3, 63, 64, 65, 127, 129};
    engine.start();
    size_t at = 0;
    for (size_t i = 0; at < message.size(); ++i) {
        const size_t n = std::min(kPieces[i % 7], message.size() - at);
        engine.feed(message.substr(at, n));
        at += n;
    }
    EXPECT_EQ(engine.finish(), digest) << "in pieces";
}

}  // namespace digest_harness
