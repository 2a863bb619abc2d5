#pragma once
// A scripted SMTP server for failure scripts: it listens on 127.0.0.1 at a port the
// kernel picks and plays one script on its own thread, one step a line:
//   "S text"          sends text and CR LF
//   "C text"          reads one line, which must be text ("C *": any line); a part
//                     " => shown" after the text is for the client's transcript only
//   "D"               reads message data through CR LF "." CR LF; kept in messages()
//   "X"               closes the connection at once
//   "A" / "N"         closes the connection and accepts the next one
//   "W"               waits, silent, until the client closes
//   "L"               a slow line: reads 16 KB every 10 ms until the client closes
// After the last step it reads until the client closes: anything that arrives then is
// a problem, as is a line other than the one a "C" step expects.
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakeSmtpServer {
public:
    explicit FakeSmtpServer(const std::string& script, int waitMs = 30000);
    ~FakeSmtpServer();
    FakeSmtpServer(const FakeSmtpServer&) = delete;
    FakeSmtpServer& operator=(const FakeSmtpServer&) = delete;

    uint16_t port() const { return m_port; }
    // Waits for the script's end; then the results below are final.
    void finish();
    std::string problems();
    std::vector<std::string> messages();
    std::vector<std::string> linesReceived();   // every "C" line, as it came

private:
    void play(const std::string& script);
    bool acceptNext();
    void closeConnection();
    bool readLine(std::string& line);
    bool readData(std::string& data);
    bool fill();
    void readSlowly();
    void problem(const std::string& text);

    int m_listener = -1;
    int m_fd = -1;
    uint16_t m_port = 0;
    int m_waitMs;
    std::string m_pending;
    std::mutex m_lock;
    std::string m_problems;
    std::vector<std::string> m_messages;
    std::vector<std::string> m_lines;
    std::thread m_thread;
};
