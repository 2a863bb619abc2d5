/*
 * Turns store places into shared certificate records. readStore walks each place, and readFolder
 * lists a folder and passes each file with a certificate extension to readFile. readFile serves
 * unchanged files from a process-wide cache keyed by store kind and path. Otherwise it reads the
 * bytes, splits them into PEM blocks or takes the whole file as DER, and parses each certificate.
 * Parsing works out the lower-case serial, the name texts, the name DER and the key identifier
 * once, so searches need no reparse. Every failure except a PEM block that comes back NoMemory is
 * logged and skipped, so true can still mean an incomplete store.
 */
#include "pki/store/StoreReader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/LogNull.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pki/asn1/Asn1.h"
#include "pki/store/KeyFile.h"
#include "pki/store/Pem.h"
#include "pki/store/StorePlaces.h"

namespace StoreReader {
namespace {

// Counts readStore calls, not files read or cache hits.
std::atomic<uint64_t> g_readCount{0};

enum class FileKind { None, PemOrDer, Der };

// Only the text after the last dot counts, compared without case: "ca.PEM" is PemOrDer, while
// "ca.pem.bak" and a name with no dot are None.
FileKind kindOf(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return FileKind::None;
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "pem" || ext == "crt") return FileKind::PemOrDer;
    if (ext == "cer" || ext == "der") return FileKind::Der;
    return FileKind::None;
}

// The name as the stores write it: the library's text, but a leading state is "S=";
// ", ST=" further on stays, as the stores' ", S=" is rewritten to it.
std::string storeNameText(TarnvikX509& x509, bool subject, LogBase& log) {
    XString dn;
    if (!x509.dn_getDN(subject, true, dn, log)) return {};
    std::string text = dn.getUtf8();
    // Erasing index 1 removes the T, so a DN that starts "ST=X, ..." is kept as "S=X, ..."; only
    // the first component is touched.
    if (text.compare(0, 3, "ST=") == 0) text.erase(1, 1);
    return text;
}

bool nameDer(TarnvikX509& x509, bool subject, DataBuffer& out, LogBase& log) {
    std::unique_ptr<Asn1> name(x509.getDnAsn(subject, log));
    return name && name->encodeBer(out, log);
}

// Parses the certificate and makes the texts and bytes the searches compare; null when
// the bytes are not a certificate with a serial and names.
std::shared_ptr<StoreCertificate> parseCertificate(const unsigned char* der, uint32_t length, LogBase& log) {
    // Uses non-throwing new, so a failed allocation, like a missing X509 object in the holder,
    // gives null rather than an exception.
    std::shared_ptr<StoreCertificate> cert(new (std::nothrow) StoreCertificate);
    if (!cert || !cert->x509.getX509()) return nullptr;
    TarnvikX509& x509 = *cert->x509.getX509();
    LogNull quiet;
    XString serial;
    if (!x509.loadX509DerAlt(der, length, log) || !x509.getSerialNumber(serial, log)) return nullptr;
    cert->subjectText = storeNameText(x509, true, log);
    cert->issuerText = storeNameText(x509, false, log);
    // Either name alone is enough; only a certificate with neither is rejected.
    if (cert->subjectText.empty() && cert->issuerText.empty()) return nullptr;
    if (!nameDer(x509, true, cert->subjectNameDer, log) || !nameDer(x509, false, cert->issuerNameDer, log))
        return nullptr;
    cert->serialLower = serial.getUtf8();
    for (char& c : cert->serialLower) c = char(std::tolower(static_cast<unsigned char>(c)));
    StringBuffer keyIdBase64;
    // The key identifier is read with a silent log because its absence is not an error; its Base64
    // text is decoded back into bytes.
    if (x509.getSubjectKeyIdentifier(keyIdBase64, quiet))
        cert->subjectKeyId.appendEncoded(keyIdBase64.getString(), "base64");
    // der is filled from the parsed certificate, and storeHolds compares against these bytes.
    x509.getDer(cert->der);
    return cert;
}

bool addCertificate(const unsigned char* der, uint32_t length, const std::string& path, bool localMachine,
                    StoreCertificates& out, LogBase& log) {
    std::shared_ptr<StoreCertificate> cert = parseCertificate(der, length, log);
    if (!cert) {
        log.logError("Skipping a certificate that cannot be parsed.");
        log.logData("path", path.c_str());
        // Returns true so that one bad certificate does not end the file or the store.
        return true;
    }
    cert->sourceFile = path;
    cert->localMachine = localMachine;
    struct stat st {};
    const std::string keyFile = keyFilePathFor(path);
    // The key file is noted only when it exists now as a regular file. FileStamp tracks its
    // presence, so a cached keyFile value never goes stale.
    if (::stat(keyFile.c_str(), &st) == 0 && S_ISREG(st.st_mode)) cert->keyFile = keyFile;
    out.push_back(std::move(cert));
    return true;
}

bool addPemCertificates(const DataBuffer& bytes, const std::string& path, bool localMachine,
                        StoreCertificates& out, LogBase& log) {
    uint32_t offset = 0;
    DataBuffer der;
    for (;;) {
        // Pem::next clears der on each call and advances offset, so the loop ends when no further
        // BEGIN line follows.
        switch (Pem::next(bytes, "CERTIFICATE", offset, der)) {
        case Pem::Block::None:
            return true;
        case Pem::Block::NoMemory:
            return false;
        case Pem::Block::Unterminated:
            log.logError("Skipping a PEM certificate without its END line.");
            log.logData("path", path.c_str());
            // Certificates found before the broken block stay in out; nothing after it is looked
            // at.
            return true;
        case Pem::Block::Decoded:
            if (!addCertificate(der.getData(), der.getSize(), path, localMachine, out, log)) return false;
            break;
        }
    }
}

bool readFolder(const std::string& folder, bool localMachine, StoreCertificates& out, LogBase& log) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        // ENOENT and ENOTDIR mean there is no folder, which is an empty store, so only other
        // errors are logged; the store read goes on in every case.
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
    // Sorting makes the order independent of readdir: "B.pem" comes before "a.pem", and "a.pem"
    // before "b.crt".
    std::sort(names.begin(), names.end());   // byte order: std::string compares as unsigned char
    for (const std::string& name : names) {
        if (kindOf(name) == FileKind::None) {
            if (log.verboseLogging) log.logData("skippedFile", name.c_str());
            continue;
        }
        // A subfolder with a certificate extension reaches readFile too; readWholeFile refuses it
        // as not a regular file, and it is skipped.
        if (!readFile(folder + "/" + name, localMachine, out, log)) return false;
    }
    return true;
}

bool parseFile(const std::string& path, bool localMachine, StoreCertificates& out, LogBase& log) {
    const size_t slash = path.rfind('/');
    // The kind comes from the base name. A bundle path with an unknown extension is None and is
    // still tried as PEM; only Der turns PEM off.
    const FileKind kind = kindOf(slash == std::string::npos ? path : path.substr(slash + 1));
    DataBuffer bytes;
    // An unreadable file has already been logged and counts as empty, not as a failure.
    if (!readWholeFile(path, bytes, false, log)) return true;
    return readCertificateBytes(bytes, kind != FileKind::Der, path, localMachine, out, log);
}

// What identifies a file's contents without reading it; a changed stamp means the file
// is parsed again.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modifiedNs = 0;
    // Part of the stamp because a cached certificate carries keyFile, so adding or removing the
    // key file forces a re-parse.
    bool keyFile = false;
    bool operator==(const FileStamp&) const = default;
};

bool stampOf(const std::string& path, FileStamp& out) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    out.device = st.st_dev;
    out.inode = st.st_ino;
    out.size = st.st_size;
    // Nanosecond time, so two writes in the same second that leave the size unchanged still give
    // different stamps.
    out.modifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    struct stat key {};
    out.keyFile = ::stat(keyFilePathFor(path).c_str(), &key) == 0 && S_ISREG(key.st_mode);
    return true;
}

struct CachedFile {
    FileStamp stamp;
    StoreCertificates certs;
};

// One lock guards the map; it is held only for lookups and stores, never while a file is parsed.
struct FileCache {
    std::mutex lock;
    std::map<std::string, CachedFile> files;   // by 'L' or 'C' and the path
};

FileCache& fileCache() {
    static FileCache cache;
    return cache;
}

}  // namespace

bool readFile(const std::string& path, bool localMachine, StoreCertificates& out, LogBase& log) {
    FileStamp stamp;
    const bool stamped = stampOf(path, stamp);
    // The prefix keeps the current-user and local-machine readings of one path apart, since each
    // certificate records localMachine.
    const std::string key = (localMachine ? "L" : "C") + path;
    FileCache& cache = fileCache();
    if (stamped) {
        std::lock_guard<std::mutex> guard(cache.lock);
        auto found = cache.files.find(key);
        if (found != cache.files.end() && found->second.stamp == stamp) {
            // A hit appends the same shared pointers, so every reader sees one StoreCertificate
            // object per certificate.
            out.insert(out.end(), found->second.certs.begin(), found->second.certs.end());
            return true;
        }
    }
    // Parsing runs without the lock, so two threads that both miss on the same file may both parse
    // it; the later store replaces the earlier entry.
    StoreCertificates parsed;
    if (!parseFile(path, localMachine, parsed, log)) return false;
    // The stamp taken before parsing is compared with a fresh one. A file that could not be
    // stamped is never cached.
    FileStamp after;
    // A file that changed while it was read is not kept: the next read parses it again.
    if (stamped && stampOf(path, after) && after == stamp) {
        std::lock_guard<std::mutex> guard(cache.lock);
        CachedFile& entry = cache.files[key];
        entry.stamp = stamp;
        entry.certs = parsed;
    }
    out.insert(out.end(), parsed.begin(), parsed.end());
    return true;
}

bool readCertificateBytes(const DataBuffer& bytes, bool pemAllowed, const std::string& path, bool localMachine,
                          StoreCertificates& out, LogBase& log) {
    // Pem::contains looks for a BEGIN CERTIFICATE line anywhere in the bytes; without one, the
    // whole buffer is taken as a single DER certificate.
    if (pemAllowed && Pem::contains(bytes, "CERTIFICATE")) return addPemCertificates(bytes, path, localMachine, out, log);
    return addCertificate(bytes.getData(), bytes.getSize(), path, localMachine, out, log);
}

std::shared_ptr<StoreCertificate> certificateFromDer(const unsigned char* der, uint32_t length, LogBase& log) {
    return parseCertificate(der, length, log);
}

bool readWholeFile(const std::string& path, DataBuffer& out, bool ownerOnly, LogBase& log) {
    // The checks below use fstat on the opened descriptor, so they describe the file that is
    // actually read.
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
    // Reserves the size fstat reported plus one byte; reading still goes on to the end of the
    // file, which may have grown since.
    if (ok) ok = out.ensureBuffer(static_cast<uint32_t>(st.st_size) + 1);
    unsigned char chunk[65536];
    while (ok) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // A read interrupted by a signal is retried rather than treated as an error.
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
    // Places come in StorePlaces order. A false from any place stops the read and leaves what was
    // already appended in out.
    for (const StorePlaces::Place& place : StorePlaces::placesOf(localMachine, storeName)) {
        const bool ok = place.isBundle ? readFile(place.path, localMachine, out, log)
                                       : readFolder(place.path, localMachine, out, log);
        if (!ok) return false;
    }
    return true;
}

uint64_t readCount() { return g_readCount.load(); }

}  // namespace StoreReader

bool storeHolds(const StoreCertificates& store, const DataBuffer& der) {
    for (const auto& entry : store)
        if (entry->der.equals(der)) return true;
    return false;
}
