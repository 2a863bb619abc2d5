#pragma once
// Real TLS servers for the client tests: openssl s_server and gnutls-serv started on
// 127.0.0.1 at a port chosen at run time, with their standard input and output on
// pipes, stopped by process id when the test ends. TlsTestPki makes the keys and
// certificates they serve (a root, an intermediate, server certificates and a client
// certificate) once for the build tree, under a file lock, and again when they are a
// week old or the script that makes them has changed, so parallel test processes share
// one set.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Logger.h"
#include "foundation/SocketParams.h"
#include "net/socket/Socket2.h"
#include "peers/PeerProcess.h"
#include "peers/ServerPort.h"

// A program with its standard input and output on pipes, stopped by process id.
class PeerProgram {
public:
    PeerProgram() = default;
    ~PeerProgram() { stop(); }
    PeerProgram(const PeerProgram&) = delete;
    PeerProgram& operator=(const PeerProgram&) = delete;

    bool launch(const std::vector<std::string>& argv) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
        m_pid = fork();
        if (m_pid < 0) return false;
        if (m_pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(out[1], 2);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        m_stdin = in[1];
        m_stdout = out[0];
        return true;
    }

    void stop() {
        if (m_stdin >= 0) close(m_stdin);
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_stdout >= 0) close(m_stdout);
        m_pid = m_stdin = m_stdout = -1;
    }

    void send(const std::string& text) { (void)!write(m_stdin, text.data(), text.size()); }

    // Collects output until the text appears; false after the time limit or at the end.
    bool waitFor(const std::string& text, int timeoutMs = 20000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (m_output.find(text, m_searchFrom) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) return false;
            pollfd p{m_stdout, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char chunk[4096];
            const ssize_t n = read(m_stdout, chunk, sizeof chunk);
            if (n <= 0) return false;
            m_output.append(chunk, static_cast<size_t>(n));
        }
        return true;
    }
    // Later waits look only at what comes after everything collected so far.
    void markSeen() { m_searchFrom = m_output.size(); }
    const std::string& output() const { return m_output; }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
    size_t m_searchFrom = 0;
    std::string m_output;
};

class PeerServer : public PeerProgram {
public:
    // s_server announces the port it took ("ACCEPT ...:port").
    bool start(const std::vector<std::string>& argv) {
        if (!launch(argv)) return false;
        if (!waitFor("ACCEPT", 20000)) return false;
        const size_t accept = output().find("ACCEPT");
        const size_t end = output().find('\n', accept);
        const size_t colon = output().rfind(':', end);
        if (colon == std::string::npos || colon < accept) return false;
        m_port = std::stoi(output().substr(colon + 1, end - colon - 1));
        return m_port > 0;
    }
    // A server told its port (gnutls-serv) gets a reserved one, and is ready once it says it
    // listens. Another fixture may have drawn the same port and bound it first: the server then
    // ends without saying so, and another port is tried.
    bool startOnPort(const std::function<std::vector<std::string>(int port)>& argv) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            const int port = reservedServerPort();
            if (launch(argv(port)) && waitFor("...done", 20000)) {
                m_port = port;
                return true;
            }
            stop();
        }
        return false;
    }
    int port() const { return m_port; }

private:
    int m_port = 0;
};

// root -> intermediate -> leaf "localhost" (SAN localhost, 127.0.0.1); a second leaf
// "other.test" for SNI; a self-signed leaf; a "localhost" issued by the first leaf,
// which is no CA; a "localhost" with a DSA key; a client certificate issued by the root.
struct TlsTestPki {
    static const TlsTestPki& get() {
        static TlsTestPki pki;
        return pki;
    }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    bool ok = false;

private:
    std::string m_path = std::string(PLANDORA_BINARY_DIR) + "/tests/tls-test-pki";

    TlsTestPki() {
        mkdir(m_path.c_str(), 0700);
        const int lock = open((m_path + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        if (lock < 0) return;
        flock(lock, LOCK_EX);
        struct stat made {};
        const bool fresh = stat(marker().c_str(), &made) == 0 && time(nullptr) - made.st_mtime < 7 * 86400;
        ok = fresh || make();
        flock(lock, LOCK_UN);
        close(lock);
    }

    // The script that makes the files; a changed script makes them anew.
    static const std::string& script() {
        static const std::string text = R"(set -e
cd "$1"
cat > ca.ext <<X
basicConstraints=critical,CA:TRUE
keyUsage=keyCertSign,cRLSign
X
cat > leaf.ext <<X
basicConstraints=CA:FALSE
subjectAltName=DNS:localhost,IP:127.0.0.1
X
cat > other.ext <<X
basicConstraints=CA:FALSE
subjectAltName=DNS:other.test
X
cat > client.ext <<X
basicConstraints=CA:FALSE
extendedKeyUsage=clientAuth
X
key() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1" 2>/dev/null; }
key root.key; key inter.key; key leaf.key; key other.key; key self.key; key client.key; key notca.key
openssl req -x509 -new -key root.key -subj "/CN=Plandora Test Root/O=Plandora" -days 30 -out root.pem \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign,cRLSign
sign() { # csr-key subject issuer-cert issuer-key ext out
  openssl req -new -key "$1" -subj "$2" -out tmp.csr
  openssl x509 -req -in tmp.csr -CA "$3" -CAkey "$4" -CAcreateserial -days 30 -extfile "$5" -out "$6" 2>/dev/null
}
sign inter.key "/CN=Plandora Test Intermediate/O=Plandora" root.pem root.key ca.ext inter.pem
sign leaf.key "/CN=localhost/O=Plandora" inter.pem inter.key leaf.ext leaf.pem
sign other.key "/CN=other.test/O=Plandora" inter.pem inter.key other.ext other.pem
sign client.key "/CN=Plandora Client/O=Plandora" root.pem root.key client.ext client.pem
openssl req -x509 -new -key self.key -subj "/CN=localhost" -days 30 -out self.pem -addext subjectAltName=DNS:localhost
sign notca.key "/CN=localhost/O=Plandora Mail" leaf.pem leaf.key leaf.ext notca.pem
openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:2048 -out dsa.param 2>/dev/null
openssl genpkey -paramfile dsa.param -out dsa.key 2>/dev/null
sign dsa.key "/CN=localhost/O=Plandora" inter.pem inter.key leaf.ext dsa.pem
cat leaf.pem inter.pem > chain.pem
openssl x509 -in client.pem -outform DER -out client.cer
openssl x509 -in root.pem -outform DER -out root.cer
: > index.txt
openssl ocsp -issuer inter.pem -cert leaf.pem -no_nonce -reqout ocsp-req.der 2>/dev/null
openssl ocsp -index index.txt -rsigner inter.pem -rkey inter.key -CA inter.pem -reqin ocsp-req.der \
  -respout ocsp.der 2>/dev/null >/dev/null
openssl pkey -in client.key -outform DER -traditional -out client.der 2>/dev/null || openssl rsa -in client.key -outform DER -out client.der 2>/dev/null
openssl pkey -in leaf.key -outform DER -traditional -out leaf.der 2>/dev/null
openssl x509 -in leaf.pem -outform DER -out leaf.cer
echo done
)";
        return text;
    }
    std::string marker() const { return file("done-" + std::to_string(std::hash<std::string>{}(script()))); }

    bool make() {
        ScratchFolder scratch;
        const std::string path = scratch.write("make.sh", script());
        const bool ok = runPeer("sh '" + path + "' '" + m_path + "' 2>&1").find("done") != std::string::npos;
        return ok && (std::ofstream(marker()) << "made\n").good();
    }
};

// s_server for one connection, serving the "localhost" leaf and its intermediate.
inline std::vector<std::string> sServer(const std::vector<std::string>& extra) {
    const TlsTestPki& pki = TlsTestPki::get();
    std::vector<std::string> argv = {"openssl", "s_server", "-accept", "127.0.0.1:0", "-naccept", "1",
                                     "-cert", pki.file("leaf.pem"), "-key", pki.file("leaf.key"),
                                     "-cert_chain", pki.file("inter.pem")};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
}

// A connect of the connection object to 127.0.0.1, with implicit TLS or in plain text.
inline bool connectLoopback(Socket2& socket, int port, bool tls, int versionCode, Logger& log, int* failReason = nullptr) {
    SocketParams params;
    bool nameNotResolved = false;
    int reason = 0;
    const bool ok = socket.socket2Connect("127.0.0.1", uint32_t(port), false, tls, versionCode, 20000, params,
                                          nameNotResolved, reason, nullptr, nullptr, log);
    if (failReason != nullptr) *failReason = reason;
    return ok;
}
