#pragma once
// Runs a peer program with the given bytes on its standard input and returns what it
// wrote on standard output. The input goes through a temporary file so that a large
// input cannot dead-lock against the peer's output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

inline std::string runTool(const std::string& command, const std::string& input, int* status = nullptr) {
    char path[] = "/tmp/plandora-peer-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return {};
    FILE* file = fdopen(fd, "wb");
    fwrite(input.data(), 1, input.size(), file);
    fclose(file);
    const std::string full = command + " < " + path;
    std::string output;
    if (FILE* pipe = popen(full.c_str(), "r")) {
        char buffer[65536];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        const int rc = pclose(pipe);
        if (status) *status = rc;
    }
    unlink(path);
    return output;
}

// Runs a Python script with /usr/bin/python3, the interpreter that has Debian's modules.
// The arguments are passed through the shell as they stand.
inline std::string runPython(const std::string& script, const std::string& arguments, const std::string& input,
                             int* status = nullptr) {
    char path[] = "/tmp/plandora-py-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return {};
    FILE* file = fdopen(fd, "wb");
    fwrite(script.data(), 1, script.size(), file);
    fclose(file);
    std::string output = runTool(std::string("/usr/bin/python3 ") + path + " " + arguments, input, status);
    unlink(path);
    return output;
}
