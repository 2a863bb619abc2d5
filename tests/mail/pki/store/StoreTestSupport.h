#pragma once
// What the store tests share: a scratch folder that stands for the user's and the
// machine's data folders and the CA bundle (nothing reads the real ones), and openssl
// run as a shell script inside it.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "foundation/LogNull.h"
#include "peers/PeerProcess.h"
#include "pki/store/StorePlaces.h"
#include "pki/x509/Certificate.h"

inline std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class StoreFolders : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch.path().empty());
        home = scratch.path() + "/home";
        dirA = scratch.path() + "/a";
        dirB = scratch.path() + "/b";
        StorePlaces::setDataHome(home);
        StorePlaces::setDataDirs(dirA + ":" + dirB);
        StorePlaces::setCaBundle(scratch.path() + "/bundle.crt");
    }
    void TearDown() override {
        StorePlaces::setDataHome("");
        StorePlaces::setDataDirs("");
        StorePlaces::setCaBundle("");
    }
    // Runs the script with the scratch folder as its working folder; its output.
    std::string inScratch(const std::string& script) const {
        return runPeer("cd '" + scratch.path() + "' && { " + script + " ; } 2>/dev/null");
    }
    // The current user's folder of a store, made.
    std::string userStore(const std::string& name) const {
        const std::string folder = home + "/plandora/certs/" + name;
        runPeer("mkdir -p '" + folder + "'");
        return folder;
    }
    // A store folder, made: "CU" is the user's, "LM" and "LM2" the first and second data
    // folder's.
    std::string storeFolder(const std::string& where, const std::string& name) const {
        const std::string base = where == "CU" ? home : where == "LM" ? dirA : dirB;
        const std::string folder = base + "/plandora/certs/" + name;
        runPeer("mkdir -p '" + folder + "'");
        return folder;
    }
    // The certificate of a file of the scratch folder, as the library reads it from DER.
    std::unique_ptr<CertificateHolder> certificateOf(const std::string& file) const {
        const std::string der = inScratch("openssl x509 -in '" + file + "' -outform DER");
        LogNull quiet;
        return std::unique_ptr<CertificateHolder>(CertificateHolder::createFromDer(
            reinterpret_cast<const unsigned char*>(der.data()), uint32_t(der.size()), nullptr, quiet));
    }
    // Whether openssl finds a trusted path for the file from the anchors through the others.
    bool opensslVerifies(const std::string& file, const std::string& anchors, const std::string& others) const {
        const std::string untrusted = others.empty() ? "" : " -untrusted '" + others + "'";
        return inScratch("openssl verify -no_check_time -CAfile '" + anchors + "'" + untrusted + " '" + file +
                         "' >/dev/null && echo OK") == "OK\n";
    }

    ScratchFolder scratch;
    std::string home, dirA, dirB;
};
