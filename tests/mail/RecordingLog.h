#pragma once
// A log that keeps every entry as one line of text ("error: ...", "info: ...", "tag=value"),
// contexts as "<tag" and ">", so a test can ask what the library said.
#include <string>

#include "foundation/LogBase.h"

class RecordingLog : public LogBase {
public:
    std::string lines;
    bool logError(const char* text) override { return add(std::string("error: ") + text); }
    bool logInfo(const char* text) override { return add(std::string("info: ") + text); }
    bool logData(const char* tag, const char* value) override { return add(std::string(tag) + "=" + value); }
    bool enterContext(const char* tag, bool) override { return add(std::string("<") + tag); }
    bool leaveContext() override { return add(">"); }
    bool has(const std::string& line) const { return lines.find(line + "\n") != std::string::npos; }

private:
    bool add(const std::string& line) {
        lines += line + "\n";
        return true;
    }
};
