#pragma once
// Runs a peer program with the given bytes on its standard input and returns what it
// wrote on standard output. The input goes through a temporary file so that a large
// input cannot dead-lock against the peer's output.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// A temporary file holding the bytes, removed when the object goes.
class TempFile {
public:
    explicit TempFile(const std::string& bytes) {
        const int fd = mkstemp(m_path);
        if (fd < 0) return;
        FILE* file = fdopen(fd, "wb");
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
    }
    ~TempFile() { unlink(m_path); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const char* path() const { return m_path; }

private:
    char m_path[32] = "/tmp/plandora-peer-XXXXXX";
};

inline std::string runTool(const std::string& command, const std::string& input, int* status = nullptr) {
    const TempFile in(input);
    const std::string full = command + " < " + in.path();
    std::string output;
    if (FILE* pipe = popen(full.c_str(), "r")) {
        char buffer[65536];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        const int rc = pclose(pipe);
        if (status) *status = rc;
    }
    return output;
}

// Runs a Python script with /usr/bin/python3, the interpreter that has Debian's modules.
// The arguments are passed through the shell as they stand.
inline std::string runPython(const std::string& script, const std::string& arguments, const std::string& input,
                             int* status = nullptr) {
    const TempFile program(script);
    return runTool(std::string("/usr/bin/python3 ") + program.path() + " " + arguments, input, status);
}
