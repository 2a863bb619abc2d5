/*
 * Forks a child that runs python3 with the script and its arguments, reads the first line the
 * child prints through a pipe, and takes the port from it. The destructor sends SIGTERM and reaps
 * the child.
 */
#pragma once
// Runs a Python server script with /usr/bin/python3 until the object goes. The script
// listens on 127.0.0.1 at a port the kernel picks and prints "PORT n" first; its
// standard error goes to <folder>/<script name>.err.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

class PythonServer {
public:
    PythonServer(const std::string& script, const std::string& folder, const std::vector<std::string>& args) {
        int out[2];
        // If the pipe cannot be made, nothing starts: the port stays 0 and the destructor does
        // nothing.
        if (pipe2(out, O_CLOEXEC) != 0) return;
        m_errors = folder + "/" + script.substr(script.rfind('/') + 1) + ".err";
        std::vector<std::string> words{"python3", script};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0) {
            // Only standard output goes into the pipe. O_CLOEXEC closes both pipe ends at exec,
            // which leaves the child just descriptor 1 on it.
            dup2(out[1], 1);
            const int err = open(m_errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err >= 0) dup2(err, 2);
            execv("/usr/bin/python3", argv.data());
            // _exit ends a child whose exec failed without running the parent's cleanup a second
            // time.
            _exit(127);
        }
        close(out[1]);
        std::string line;
        pollfd entry{out[0], POLLIN, 0};
        char ch;
        // One byte at a time, so nothing past the first line is taken. Each byte gets up to 30 s,
        // and the loop also ends at end of file.
        while (line.find('\n') == std::string::npos && poll(&entry, 1, 30000) > 0 && read(out[0], &ch, 1) == 1)
            line += ch;
        close(out[0]);
        // "PORT 41234\n" gives 41234. Any other first line, or none, leaves the port at 0.
        if (line.rfind("PORT ", 0) == 0) m_port = std::stoi(line.substr(5));
    }
    ~PythonServer() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    PythonServer(const PythonServer&) = delete;
    PythonServer& operator=(const PythonServer&) = delete;

    int port() const { return m_port; }
    const std::string& errorsPath() const { return m_errors; }

private:
    pid_t m_pid = -1;
    int m_port = 0;
    std::string m_errors;
};
