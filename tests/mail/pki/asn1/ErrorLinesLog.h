#pragma once
// A log that keeps every error line, one per line, so a test can see the reasons given.
#include <string>

#include "foundation/LogBase.h"

class ErrorLines : public LogBase {
public:
    bool logError(const char* text) override {
        lines += std::string(text) + "\n";
        return true;
    }
    std::string lines;
};
