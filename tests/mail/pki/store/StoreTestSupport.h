#pragma once
// What the store tests share: a scratch folder that stands for the user's and the
// machine's data folders and the CA bundle (nothing reads the real ones), and openssl
// run as a shell script inside it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "peers/PeerProcess.h"
#include "pki/store/StorePlaces.h"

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

    ScratchFolder scratch;
    std::string home, dirA, dirB;
};
