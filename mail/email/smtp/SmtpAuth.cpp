// The login after EHLO or HELO: the choice of mechanism and each mechanism's exchange.
// Credentials go on the wire in the process ANSI code page, NTLM's in UTF-8.
#include "email/smtp/SmtpConnImpl.h"

#include "email/smtp/CramMD5.h"
#include "foundation/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/Psdk.h"
#include "foundation/SocketParams.h"
#include "net/proxy/ClsNtlm.h"
#include "net/proxy/SspiProvider.h"
#include "net/proxy/TarnvikSSPI.h"

namespace {

// 334 asks the client for the next line of a login exchange; 235 reports a completed login.
constexpr int kChallenge = 334;
constexpr int kLoggedIn = 235;

// Base64 without line breaks, then CR LF: one line of a login exchange.
void base64Line(const void* bytes, uint32_t count, StringBuffer& out) {
    ContentCoding::encodeBase64NoCrLf(bytes, count, out);
    // Any line break is stripped, so even a long token always goes out as one command line.
    out.removeCharOccurrences('\r');
    out.removeCharOccurrences('\n');
    out.append("\r\n");
}

// Both strings must be non-empty; every login method checks this first.
bool bothSet(XString& a, XString& b) { return !a.isEmpty() && !b.isEmpty(); }

}  // namespace

// Turns the configured method into the flags that loginAfterEhlo reads. A known name clears every
// mechanism the server advertised and sets only its own. "NONE" clears them all, so no login is
// tried. Any other name leaves the advertised set alone. The default/default login forces NTLM
// before this. Upper-casing lets "ntlm" or "Login" match.
void SmtpConnImpl::chooseMethod(Credentials& c, LogBase& log) {
    if (c.login.equalsUtf8("default") && c.password.equalsUtf8("default")) {
        log.logInfo("Username/password is default/default, therefore using NTLM.");
        c.method.setFromUtf8("ntlm");
    }
    if (c.method.isEmpty()) return;
    c.method.toUpperCase();
    log.logDataX("smtpAuthMethod", c.method);
    bool* forced = nullptr;
    if (c.method.equalsUtf8("LOGIN")) forced = &m_auth.authLogin;
    else if (c.method.equalsUtf8("PLAIN")) forced = &m_auth.authPlain;
    else if (c.method.equalsUtf8("CRAM-MD5")) forced = &m_auth.authCramMd5;
    else if (c.method.equalsUtf8("NTLM")) forced = &m_auth.authNtlm;
    else if (c.method.equalsUtf8("OAUTH2") || c.method.equalsUtf8("XOAUTH2")) forced = &m_auth.authXoauth2;
    else if (c.method.equalsUtf8("MSN")) forced = &m_auth.authMsn;
    else if (!c.method.equalsUtf8("NONE")) return;
    m_auth.clear();
    if (forced != nullptr) *forced = true;
}

bool SmtpConnImpl::loginAfterEhlo(Credentials& c, SocketParams& sp, LogBase& log) {
    LogContextExitor context(log, "EhloSuccess");
    // A token never stands in for a password: XOAUTH2 needs the token, every other mechanism needs
    // the password.
    const bool havePassword = bothSet(c.login, c.password);
    const bool haveToken = bothSet(c.login, c.accessToken);
    // A server with no AUTH line still gets LOGIN when a password is set. After chooseMethod with
    // "NONE" the flags are empty too, so that case is excluded by name.
    if (havePassword && !m_auth.any() && !c.method.equalsUtf8("NONE")) {
        log.logInfo("This SMTP server did not list authentication methods.");
        log.logInfo("Defaulting to LOGIN authentication method.");
        m_auth.authLogin = true;
    }
    bool ok = true;
    const char* failedMethod = nullptr;
    // The first set flag in this order wins, not the server's order: a server listing "AUTH PLAIN
    // LOGIN" is logged into with LOGIN.
    if (m_auth.authXoauth2 && haveToken) {
        log.logData("login_method", "XOAUTH2");
        if (!(ok = auth_xoauth2(c.login, c.accessToken, sp, log))) failedMethod = "XOAUTH2";
    } else if (m_auth.authLogin && havePassword) {
        log.logData("login_method", "LOGIN");
        if (!(ok = auth_login(c.login, c.password, sp, log))) failedMethod = "LOGIN";
    } else if (m_auth.authNtlm && havePassword) {
        log.logData("login_method", "NTLM");
        bool missing = false;
        ok = auth_ntlm(c.domain, c.login, c.password, sp, log, missing);
        // missing is set only when the SSPI package is absent. In that case no AUTH command has
        // gone out yet, so AUTH LOGIN can follow at once.
        if (missing) return loginFallingBackFromSspi(nullptr, c.login, c.password, sp, log);
        if (!ok) failedMethod = "NTLM";
    } else if (m_auth.authMsn && havePassword) {
        log.logData("login_method", "MSN");
        bool missing = false;
        ok = auth_msn(c.domain, c.login, c.password, sp, log, missing);
        if (missing) return loginFallingBackFromSspi("auth_login_3", c.login, c.password, sp, log);
        if (!ok) failedMethod = "MSN";
    } else if (m_auth.authCramMd5 && havePassword) {
        log.logData("login_method", "CRAM_MD5");
        if (!(ok = auth_cram_md5(c.login, c.password, sp, log))) failedMethod = "CRAM-MD5";
    } else if (m_auth.authPlain && havePassword) {
        log.logData("login_method", "PLAIN");
        if (!(ok = auth_plain(c.login, c.password, sp, log))) failedMethod = "PLAIN";
    } else if (m_auth.authDigestMd5 && havePassword) {
        log.logData("login_method", "DIGEST-MD5");
        log.logError("DIGEST-MD5 login method not supported");
    } else if (m_auth.authGssapi && havePassword) {
        log.logData("login_method", "GSSAPI");
        log.logError("GSSAPI login method not supported");
    } else if (m_auth.authKerberosV4 && havePassword) {
        log.logData("login_method", "Kerberos-V4");
        log.logError("Kerberos v4 login method not supported");
    } else if (m_auth.authAnonymous && havePassword) {
        log.logData("login_method", "anonymous");
        log.logError("Anonymous login method not supported");
    } else {
        // The server decides later whether it takes mail from an unauthenticated client.
        log.logData("login_method", "NONE or already authenticated");
    }
    if (failedMethod != nullptr) {
        StringBuffer info("Failed to login using ");
        info.append2(failedMethod, " method");
        log.logInfo(info.getString());
    }
    return ok;
}

// The log context is opened only when a name is given; a null name opens none.
bool SmtpConnImpl::loginFallingBackFromSspi(const char* context, XString& login, XString& password, SocketParams& sp,
                                            LogBase& log) {
    log.logData("alt_login_method", "LOGIN");
    LogContextExitor fallback(log, context != nullptr ? context : "", context != nullptr);
    if (auth_login(login, password, sp, log)) return true;
    log.logInfo("Failed to login using LOGIN method");
    return false;
}

// Without EHLO there is no mechanism list, so the configured method decides. Any method containing
// "OAUTH2" uses XOAUTH2 when a token is set. No password means no login, and the call succeeds.
// "PLAIN" uses PLAIN. Anything else tries LOGIN.
bool SmtpConnImpl::loginAfterHelo(Credentials& c, SocketParams& sp, LogBase& log) {
    if (c.method.containsSubstringUtf8("OAUTH2") && bothSet(c.login, c.accessToken)) {
        log.logData("login_method", "XOAUTH2");
        if (auth_xoauth2(c.login, c.accessToken, sp, log)) return true;
        log.logInfo("Failed to login using XOAUTH2 method");
        return false;
    }
    if (!bothSet(c.login, c.password)) {
        log.logData("login_method", "NONE");
        return true;
    }
    if (c.method.equalsUtf8("PLAIN")) {
        log.logData("login_method", "PLAIN");
        if (auth_plain(c.login, c.password, sp, log)) return true;
        log.logInfo("Failed to login using PLAIN method");
        return false;
    }
    log.logData("login_method", c.method.equalsUtf8("LOGIN") ? "LOGIN" : "LOGIN (assumed)");
    if (auth_login(c.login, c.password, sp, log)) return true;
    log.logInfo("Failed to login using LOGIN method");
    return false;
}

// The exchange has three steps: AUTH LOGIN answered by 334, the Base64 login name answered by 334,
// and the Base64 password answered by 235. The login stops at the first step that fails.
bool SmtpConnImpl::auth_login(XString& login, XString& password, SocketParams& sp, LogBase& log) {
    LogContextExitor context(log, "auth_login");
    if (!bothSet(login, password)) {
        log.logError("Username and/or password is empty");
        return false;
    }
    StringBuffer command("AUTH LOGIN\r\n"), reply;
    bool sent;
    int lines, code;
    if (!smtpSendGet(command, kChallenge, sp, log, sent, lines, code, reply)) {
        log.logError("Failed to send AUTH LOGIN");
        return false;
    }
    StringBuffer name;
    base64Line(login.getAnsi(), login.getSizeAnsi(), name);
    if (!sendCmdToSmtp(name, sp, log)) {
        log.logError("Failed to send login name");
        return false;
    }
    if (!smtpGetResponse(kChallenge, sp, log, lines, code, reply)) {
        log.logError("Failed to get response to login name");
        log.logError("Check your username/password or your SMTP server's auth settings");
        return false;
    }
    StringBuffer secret;
    base64Line(password.getAnsi(), password.getSizeAnsi(), secret);
    const bool sentSecret = sendSecretCmdToSmtp(secret, sp, log);
    // The encoded password is wiped whether or not it was sent.
    secret.secureClear();
    if (!sentSecret) {
        log.logError("Failed to send login password");
        return false;
    }
    if (!smtpGetResponse(kLoggedIn, sp, log, lines, code, reply)) {
        log.logError("Failed to get response to login password");
        LogContextExitor connectionLog(log, "ConnectionLog");
        return false;
    }
    return true;
}

bool SmtpConnImpl::auth_plain(XString& login, XString& password, SocketParams& sp, LogBase& log) {
    LogContextExitor context(log, "auth_plain");
    if (!bothSet(login, password)) {
        log.logError("Username and/or password is empty");
        return false;
    }
    // authorisation identity = authentication identity = the login name (RFC 4616)
    DataBuffer message;
    message.setSecure(true);
    const char zero = 0;
    // For login "bob" and password "pw" the message is "bob\0bob\0pw". It goes Base64-encoded on
    // the AUTH line itself, with no 334 round trip.
    message.append(login.getAnsi(), login.getSizeAnsi());
    message.append(&zero, 1);
    message.append(login.getAnsi(), login.getSizeAnsi());
    message.append(&zero, 1);
    message.append(password.getAnsi(), password.getSizeAnsi());
    StringBuffer command("AUTH PLAIN ");
    const uint32_t prefix = command.getSize();
    ContentCoding::encodeBase64NoCrLf(message.getData(), message.getSize(), command);
    // If nothing was appended after the prefix, the encoding failed and nothing is sent.
    if (command.getSize() == prefix) {
        command.secureClear();
        return false;
    }
    command.append("\r\n");
    const bool sent = sendSecretCmdToSmtp(command, sp, log);
    command.secureClear();
    if (!sent) {
        log.logError("Failed to send AUTH PLAIN to SMTP server.");
        return false;
    }
    StringBuffer reply;
    int lines, code;
    if (smtpGetResponse(kLoggedIn, sp, log, lines, code, reply)) return true;
    // A positive code means the server answered but refused; otherwise no reply was read at all.
    log.logError(code > 0 ? "Non-success response for AUTH PLAIN." : "Failed to get AUTH PLAIN response");
    return false;
}

bool SmtpConnImpl::auth_cram_md5(XString& login, XString& password, SocketParams& sp, LogBase& log) {
    LogContextExitor context(log, "auth_cram_md5");
    if (!bothSet(login, password)) {
        log.logError("Username and/or password is empty");
        return false;
    }
    StringBuffer command("AUTH CRAM-MD5\r\n"), line;
    int code;
    // The command and the reading of its reply are separate steps here, because the reply line is
    // needed for its challenge.
    if (!sendCmdToSmtp(command, sp, log)) return false;
    if (!expectCommandResponseString(kChallenge, line, sp, log, code)) return false;
    DataBuffer challenge;
    // The reply is "334 " followed by the Base64 challenge. A reply of four bytes or fewer leaves
    // the challenge empty, and an empty challenge is still hashed.
    if (line.getSize() > 4) ContentCoding::decodeBase64(line.getString() + 4, line.getSize() - 4, challenge);
    StringBuffer name(login.getAnsi()), secret(password.getAnsi()), response;
    CramMD5 cram;
    // response is "name hexdigest", for example "bob " followed by 32 hex digits. It is sent
    // Base64-encoded as one line.
    cram.computeResponse(name, secret, challenge, response);
    // The plain-text copy of the password is wiped as soon as the digest exists.
    secret.secureClear();
    StringBuffer answer;
    base64Line(response.getString(), response.getSize(), answer);
    if (!sendCmdToSmtp(answer, sp, log)) {
        log.logError("Failed to send CRAM-MD5 response");
        return false;
    }
    int lines;
    if (!smtpGetResponse(kLoggedIn, sp, log, lines, code, line)) {
        log.logError("Failed to get successful CRAM-MD5 response");
        log.logError("Check your username/password or your SMTP server's auth settings");
        return false;
    }
    return true;
}

bool SmtpConnImpl::auth_xoauth2(XString& login, XString& accessToken, SocketParams& sp, LogBase& log) {
    LogContextExitor context(log, "auth_xoauth2");
    if (!bothSet(login, accessToken)) {
        log.logError("Username and/or access token is empty");
        return false;
    }
    log.logDataX("username", login);
    DataBuffer message;
    message.setSecure(true);
    // The message is "user=" and the login, a Ctrl-A byte, "auth=Bearer " and the token, then two
    // Ctrl-A bytes. It is all sent Base64-encoded on the AUTH line.
    message.appendStr("user=");
    message.append(login.getAnsi(), login.getSizeAnsi());
    message.appendStr("\001auth=Bearer ");
    message.append(accessToken.getAnsi(), accessToken.getSizeAnsi());
    message.appendStr("\001\001");
    StringBuffer command("AUTH XOAUTH2 ");
    ContentCoding::encodeBase64NoCrLf(message.getData(), message.getSize(), command);
    command.append("\r\n");
    const bool sent = sendSecretCmdToSmtp(command, sp, log);
    command.secureClear();
    if (!sent) {
        log.logError("Failed to send AUTH XOAUTH2 to SMTP server.");
        return false;
    }
    // A 334 error challenge is not answered: the login has failed either way.
    StringBuffer reply;
    int lines, code;
    if (smtpGetResponse(kLoggedIn, sp, log, lines, code, reply)) return true;
    log.logError(code > 0 ? "Non-success response for AUTH XOAUTH2." : "Failed to get AUTH XOAUTH2 response");
    return false;
}

// A blank or "default" login goes through the SSPI NTLM package. Any other login sends AUTH NTLM
// and runs the built-in NTLM exchange. packageMissing can only become true on the SSPI path.
bool SmtpConnImpl::auth_ntlm(XString& domain, XString& login, XString& password, SocketParams& sp, LogBase& log,
                             bool& packageMissing) {
    LogContextExitor context(log, "auth_ntlm");
    packageMissing = false;
    XString name;
    name.copyFromX(login);
    name.trimWhitespace();
    bool ok;
    if (name.isEmpty() || name.equalsIgnoreCaseAnsi("default")) {
        log.logInfo("Using Microsoft SSPI NTLM.");
        ok = sspiLogin("NTLM", "sspiAuthenticate", domain, login, password, sp, log, packageMissing);
        // Returns without the failure message, so the caller can fall back to LOGIN.
        if (packageMissing) return false;
    } else {
        StringBuffer command("AUTH NTLM\r\n"), reply;
        bool sent;
        int lines, code;
        ok = smtpSendGet(command, kChallenge, sp, log, sent, lines, code, reply);
        if (!ok) {
            log.logError("Failed to send AUTH NTLM");
        } else {
            log.logInfo("Using Tarnvik NTLM...");
            ok = ntlmLoginOwn(domain, login, password, sp, log);
        }
    }
    if (!ok) log.logError("NTLM authentication failed");
    return ok;
}

// The built-in exchange has three steps. The Type1 message answers AUTH NTLM's 334. The server's
// next 334 line carries the Type2 challenge. The Type3 message must then be answered with 235.
bool SmtpConnImpl::ntlmLoginOwn(XString& domain, XString& login, XString& password, SocketParams& sp,
                                LogBase& log) {
    ClsNtlm ntlm;
    ntlm.put_UserName(login);
    XString secret;
    secret.copyFromX(password);
    ntlm.put_Password(secret);
    ntlm.put_Domain(domain);
    StringBuffer computer;
    // The workstation is set only when the computer name can be read.
    if (Psdk::getComputerName(computer)) {
        log.logDataSb("computerName", computer);
        XString workstation;
        workstation.setFromSbUtf8(computer);
        ntlm.put_Workstation(workstation);
    }
    XString type1;
    // genType1's text goes out as one command line as it stands.
    ntlm.genType1(type1, log);
    StringBuffer command(type1.getUtf8());
    command.append("\r\n");
    if (!sendCmdToSmtp(command, sp, log)) {
        log.logError("Failed to send NTLM TYPE1 message to SMTP server.");
        return false;
    }
    StringBuffer line;
    int code;
    if (!expectCommandResponseString(kChallenge, line, sp, log, code)) {
        log.logError("Failed to get NTLM successful TYPE1 response from SMTP server.");
        return false;
    }
    StringBuffer challenge;
    // Drops the "334 " prefix and then the line ending, leaving only the challenge text for
    // genType3.
    if (line.getSize() > 4) challenge.appendN(line.getString() + 4, line.getSize() - 4);
    challenge.trimWhitespace();
    log.logDataSb("NtlmChallenge", challenge);
    XString type2, type3;
    type2.setFromSbUtf8(challenge);
    if (!ntlm.genType3(type2, type3, log)) return false;
    command.setString(type3.getUtf8());
    command.append("\r\n");
    if (!sendCmdToSmtp(command, sp, log)) {
        log.logError("Failed to send NTLM TYPE3 message to SMTP server.");
        return false;
    }
    if (!expectCommandResponseString(kLoggedIn, line, sp, log, code)) {
        log.logDataSbTrimmed("response", line);
        log.logError("Logon denied.  Check username, password, and domain");
        return false;
    }
    log.logInfo("NTLM authentication succeeded.");
    return true;
}

bool SmtpConnImpl::auth_msn(XString& domain, XString& login, XString& password, SocketParams& sp, LogBase& log,
                            bool& packageMissing) {
    LogContextExitor context(log, "auth_msn");
    // MSN runs only through SSPI. When its package is missing, no error is logged here and the
    // caller falls back to LOGIN.
    if (sspiLogin("MSN", nullptr, domain, login, password, sp, log, packageMissing)) return true;
    if (!packageMissing) log.logError("MSN authentication failed");
    return false;
}

void SmtpConnImpl::setSspiProvider(SspiProvider* provider) { m_sspiProvider.reset(provider); }

// The package is looked up before its AUTH command is sent, so that when it is missing
// the fallback to AUTH LOGIN finds the server waiting for a command, not for a token.
bool SmtpConnImpl::sspiLogin(const char* package, const char* context, XString& domain, XString& login,
                             XString& password, SocketParams& sp, LogBase& log, bool& packageMissing) {
    TarnvikSSPI sspi(m_sspiProvider.release());
    const int32_t index = sspi.findPackage(package);
    // A negative index means the package is not available.
    packageMissing = index < 0;
    if (packageMissing) return false;
    StringBuffer command("AUTH "), reply;
    command.append2(package, "\r\n");
    bool sent;
    int lines, code;
    if (!smtpSendGet(command, kChallenge, sp, log, sent, lines, code, reply)) {
        StringBuffer error("Failed to send AUTH ");
        error.append(package);
        log.logError(error.getString());
        return false;
    }
    // From here on, the driver exchanges its tokens through this object.
    sspi.setPackageExchange(this);
    LogContextExitor sspiContext(log, context != nullptr ? context : "", context != nullptr);
    return sspi.authenticate(index, domain, login, password, sp, log);
}

// One middle step of a package exchange. The client token goes out as one Base64 line, and a 334
// must come back. The text after "334 " is decoded into serverToken, which is cleared first, so a
// bare 334 yields an empty token.
bool SmtpConnImpl::exchangePackage(DataBuffer& serverToken, const DataBuffer& token, SocketParams& sp, LogBase& log) {
    StringBuffer command;
    base64Line(token.getData(), token.getSize(), command);
    if (!sendCmdToSmtp(command, sp, log)) {
        log.logError("exchangePackage: failed to send package on socket");
        return false;
    }
    StringBuffer line;
    int code;
    if (!expectCommandResponseString(kChallenge, line, sp, log, code)) {
        log.logError("exchangePackage: failed to get success response");
        return false;
    }
    serverToken.clear();
    if (line.getSize() > 4) ContentCoding::decodeBase64(line.getString() + 4, line.getSize() - 4, serverToken);
    return true;
}

// Sends the last client token, in the same line format as exchangePackage; only 235 counts as
// success.
bool SmtpConnImpl::sendFinal(const DataBuffer& token, SocketParams& sp, LogBase& log) {
    StringBuffer command;
    base64Line(token.getData(), token.getSize(), command);
    if (!sendCmdToSmtp(command, sp, log)) {
        log.logError("sendFinal: failed to send package on socket");
        return false;
    }
    StringBuffer line;
    int code;
    if (!expectCommandResponseString(kLoggedIn, line, sp, log, code)) {
        log.logDataSbTrimmed("response", line);
        log.logError("Logon denied.  Check username, password, and domain");
        return false;
    }
    return true;
}
