#pragma once
// How the tokens of an SSPI login travel: the protocol that runs the login (the SMTP
// session) sends each outgoing token to the server and hands back the server's
// answer. The base answers false to both.
class DataBuffer;
class LogBase;
class SocketParams;

class PackageExchange3 {
public:
    virtual ~PackageExchange3() = default;
    // Sends one token and answers the server's token in replyOut.
    virtual bool exchangePackage(DataBuffer& replyOut, const DataBuffer& token, SocketParams& status, LogBase& log);
    // Sends the last token; true when the server accepted the login.
    virtual bool sendFinal(const DataBuffer& token, SocketParams& status, LogBase& log);
};
