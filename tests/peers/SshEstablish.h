#pragma once
// Establishing an SSH connection for the tunnel tests, which the library leaves to its
// caller: identification lines, a first key exchange run by the transport's own reader
// (its H becomes the session id), the "ssh-userauth" service and a public-key login
// signed ssh-rsa with a PEM key from ssh-keygen. Leaves the transport as the library
// expects to receive it. Failures are reported in the log and as false.
#include <string>

class LogBase;
class SshTransport;

struct SshLogin {
    std::string host = "127.0.0.1";
    unsigned port = 0;
    std::string user;
    std::string keyFile;   // RSA private key, PEM ("ssh-keygen -t rsa -m PEM")
};

bool establishSsh(SshTransport& transport, const SshLogin& login, LogBase& log);
