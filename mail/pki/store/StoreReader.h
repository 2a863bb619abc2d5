#pragma once
// Reads the certificates of a system store from its places (StorePlaces): the files of a
// folder in byte order of their names, the certificates of a file in file order. ".pem"
// and ".crt" files hold PEM (one or more certificates) or DER, ".cer" and ".der" files
// DER; other files, unreadable files, files above kMaxStoreFile and certificates that do
// not parse are skipped with a log line. A missing folder is an empty store. This is the
// only code that reads the stores' files; nothing here ever writes to a store.
// Parsed files are kept for the process and reused while a file's size, modification
// time, inode and the presence of its key file stay the same; a reused certificate is
// shared, so a StoreCertificate never changes once read.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "pki/x509/TarnvikX509.h"

class LogBase;

constexpr uint64_t kMaxStoreFile = 16u * 1024u * 1024u;

// One certificate of a store: its DER, the parsed certificate, the file it came from,
// the key file beside it (empty when there is none; whether it may be read is decided
// when the key is read), whether it belongs to a local-machine store, and the texts and
// bytes the searches compare, made once when the file is read. Shared by every store
// and certificate context that holds it.
struct StoreCertificate : std::enable_shared_from_this<StoreCertificate> {
    DataBuffer der;
    TarnvikX509Holder x509;
    std::string sourceFile;
    std::string keyFile;
    bool localMachine = false;

    std::string serialLower;   // lower-case hex
    std::string subjectText;   // "CN=..., O=..." with a leading state written "S="
    std::string issuerText;
    DataBuffer subjectNameDer;
    DataBuffer issuerNameDer;
    DataBuffer subjectKeyId;   // empty when the certificate has none
};

using StoreCertificates = std::vector<std::shared_ptr<StoreCertificate>>;

// Whether the store holds the certificate whose DER is der, byte for byte.
bool storeHolds(const StoreCertificates& store, const DataBuffer& der);

namespace StoreReader {

// Appends the store's certificates; false only when memory runs out.
bool readStore(bool localMachine, const char* storeName, StoreCertificates& out, LogBase& log);
// Appends the certificates of one file (a bundle, or a file of a store folder).
bool readFile(const std::string& path, bool localMachine, StoreCertificates& out, LogBase& log);
// Appends the certificates of a file's bytes: PEM blocks when pemAllowed and the bytes
// hold one, else the bytes as one DER certificate. path is what the log names.
bool readCertificateBytes(const DataBuffer& bytes, bool pemAllowed, const std::string& path, bool localMachine,
                          StoreCertificates& out, LogBase& log);
// A certificate that belongs to no store (made from DER in memory); null when the bytes
// are not a certificate.
std::shared_ptr<StoreCertificate> certificateFromDer(const unsigned char* der, uint32_t length, LogBase& log);

// The whole file when it is a regular file of at most kMaxStoreFile bytes; with ownerOnly,
// also only when this process's user owns it and no group or other permission bit is set.
bool readWholeFile(const std::string& path, DataBuffer& out, bool ownerOnly, LogBase& log);

// How many times a store has been read in this process, so callers and tests can tell
// an answer from memory from one that went to the files.
uint64_t readCount();

}  // namespace StoreReader
