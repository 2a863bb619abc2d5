#pragma once
// A log that keeps its error and information lines, one per line, for tests that
// check what an operation reported.
#include <string>

#include "foundation/LogBase.h"

struct RecordingLog : LogBase {
    std::string errors;
    std::string infos;
    int errorCount = 0;

    bool logError(const char* text) override {
        errors += std::string(text) + "\n";
        ++errorCount;
        return true;
    }
    bool logInfo(const char* text) override {
        infos += std::string(text) + "\n";
        return true;
    }
};
