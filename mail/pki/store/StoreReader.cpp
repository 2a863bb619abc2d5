#include "pki/store/StoreReader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/XString.h"
#include "pki/store/KeyFile.h"
#include "pki/store/Pem.h"
#include "pki/store/StorePlaces.h"

namespace StoreReader {
namespace {

std::atomic<uint64_t> g_readCount{0};

enum class FileKind { None, PemOrDer, Der };

FileKind kindOf(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return FileKind::None;
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "pem" || ext == "crt") return FileKind::PemOrDer;
    if (ext == "cer" || ext == "der") return FileKind::Der;
    return FileKind::None;
}

bool addCertificate(const unsigned char* der, uint32_t length, const std::string& path, StoreCertificates& out,
                    LogBase& log) {
    std::unique_ptr<StoreCertificate> cert(new (std::nothrow) StoreCertificate);
    if (!cert || !cert->x509.getX509()) return false;
    TarnvikX509* x509 = cert->x509.getX509();
    XString serial, subject;
    if (!x509->loadX509DerAlt(der, length, log) || !x509->getSerialNumber(serial, log) ||
        !x509->dn_getDN(true, true, subject, log)) {
        log.logError("Skipping a certificate that cannot be parsed.");
        log.logData("path", path.c_str());
        return true;
    }
    cert->x509.getX509()->getDer(cert->der);
    cert->sourceFile = path;
    struct stat st {};
    const std::string keyFile = keyFilePathFor(path);
    if (::stat(keyFile.c_str(), &st) == 0 && S_ISREG(st.st_mode)) cert->keyFile = keyFile;
    out.push_back(std::move(cert));
    return true;
}

bool addPemCertificates(const DataBuffer& bytes, const std::string& path, StoreCertificates& out, LogBase& log) {
    uint32_t offset = 0;
    DataBuffer der;
    for (;;) {
        switch (Pem::next(bytes, "CERTIFICATE", offset, der)) {
        case Pem::Block::None:
            return true;
        case Pem::Block::NoMemory:
            return false;
        case Pem::Block::Unterminated:
            log.logError("Skipping a PEM certificate without its END line.");
            log.logData("path", path.c_str());
            return true;
        case Pem::Block::Decoded:
            if (!addCertificate(der.getData(), der.getSize(), path, out, log)) return false;
            break;
        }
    }
}

bool readFolder(const std::string& folder, StoreCertificates& out, LogBase& log) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        if (errno != ENOENT && errno != ENOTDIR) {
            log.logError("Failed to open certificate store folder.");
            log.logData("path", folder.c_str());
            log.logLastWindowsError();
        }
        return true;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());   // byte order: std::string compares as unsigned char
    for (const std::string& name : names) {
        if (kindOf(name) == FileKind::None) {
            if (log.verboseLogging) log.logData("skippedFile", name.c_str());
            continue;
        }
        if (!readFile(folder + "/" + name, out, log)) return false;
    }
    return true;
}

}  // namespace

bool readFile(const std::string& path, StoreCertificates& out, LogBase& log) {
    const size_t slash = path.rfind('/');
    const FileKind kind = kindOf(slash == std::string::npos ? path : path.substr(slash + 1));
    DataBuffer bytes;
    if (!readWholeFile(path, bytes, false, log)) return true;
    if (kind != FileKind::Der && Pem::contains(bytes, "CERTIFICATE"))
        return addPemCertificates(bytes, path, out, log);
    return addCertificate(bytes.getData(), bytes.getSize(), path, out, log);
}

bool readWholeFile(const std::string& path, DataBuffer& out, bool ownerOnly, LogBase& log) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        log.logError("Failed to open file.");
        log.logData("path", path.c_str());
        log.logLastWindowsError();
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok) {
        log.logError("Failed to stat file.");
        log.logLastWindowsError();
    } else if (!S_ISREG(st.st_mode)) {
        log.logError("Not a regular file.");
        ok = false;
    } else if (ownerOnly && st.st_uid != ::geteuid()) {
        log.logError("Key file is not owned by this user.");
        ok = false;
    } else if (ownerOnly && (st.st_mode & 077) != 0) {
        // Checked on the mode, not on access, so the rule holds for root too.
        log.logError("Key file is readable by others than its owner.");
        log.logDataHex("fileMode", st.st_mode & 07777);
        ok = false;
    } else if (static_cast<uint64_t>(st.st_size) > kMaxStoreFile) {
        log.logError("File is too large.");
        log.logDataInt64("fileSize", st.st_size);
        ok = false;
    }
    if (ok) ok = out.ensureBuffer(static_cast<uint32_t>(st.st_size) + 1);
    unsigned char chunk[65536];
    while (ok) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            log.logError("Failed to read file.");
            log.logLastWindowsError();
            ok = false;
        } else if (n == 0) {
            break;
        } else if (out.getSize() + static_cast<uint64_t>(n) > kMaxStoreFile) {
            log.logError("File is too large.");
            ok = false;
        } else {
            ok = out.append(chunk, static_cast<uint32_t>(n));
        }
    }
    ::close(fd);
    if (!ok) log.logData("path", path.c_str());
    return ok;
}

bool readStore(bool localMachine, const char* storeName, StoreCertificates& out, LogBase& log) {
    LogContextExitor context(log, "readCertStore");
    ++g_readCount;
    for (const StorePlaces::Place& place : StorePlaces::placesOf(localMachine, storeName)) {
        const bool ok = place.isBundle ? readFile(place.path, out, log) : readFolder(place.path, out, log);
        if (!ok) return false;
    }
    return true;
}

uint64_t readCount() { return g_readCount.load(); }

}  // namespace StoreReader
