#pragma once
// A disk that fills up under SQLite: while an object lives, every write SQLite makes to a
// file of this process (database, journal, log) fails with SQLITE_FULL, as a write on a full
// file system does; reading, opening and locking go on. The files of every connection
// opened while the first object lives pass through it, the program's own included: the
// layer is the process's default SQLite file system from then on, and lets writes through
// whenever no object lives.
#include <sqlite3.h>

#include <atomic>

class SqliteFullDisk {
public:
    SqliteFullDisk() {
        install();
        full().store(true);
    }
    ~SqliteFullDisk() { full().store(false); }
    SqliteFullDisk(const SqliteFullDisk&) = delete;
    SqliteFullDisk& operator=(const SqliteFullDisk&) = delete;

    // The layer in place, writes let through: before the connections that are to fill up open.
    static void install() {
        static const bool installed = [] {
            base() = sqlite3_vfs_find(nullptr);
            static sqlite3_vfs layer = *base();
            layer.zName = "plandora-full-disk";
            layer.szOsFile = int(sizeof(File)) + base()->szOsFile;
            layer.pNext = nullptr;
            layer.xOpen = &open;
            return sqlite3_vfs_register(&layer, 1) == SQLITE_OK;
        }();
        (void)installed;
    }

private:
    // The layer's file, with the real one right after it.
    struct File {
        sqlite3_file header;
        sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    };
    static File* of(sqlite3_file* file) { return reinterpret_cast<File*>(file); }
    static sqlite3_file* real(sqlite3_file* file) { return of(file)->real(); }

    static std::atomic<bool>& full() {
        static std::atomic<bool> on{false};
        return on;
    }
    static sqlite3_vfs*& base() {
        static sqlite3_vfs* vfs = nullptr;
        return vfs;
    }

    static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
        File* layered = of(file);
        layered->header.pMethods = nullptr;
        const int rc = base()->xOpen(base(), name, layered->real(), flags, outFlags);
        if (rc != SQLITE_OK || !layered->real()->pMethods) return rc;
        static const sqlite3_io_methods methods = forwarding(layered->real()->pMethods->iVersion);
        layered->header.pMethods = &methods;
        return rc;
    }

    // Each call goes to the real file's own methods; writes fail while the disk is full.
    static sqlite3_io_methods forwarding(int version) {
        sqlite3_io_methods m{};
        m.iVersion = version;
        m.xClose = [](sqlite3_file* f) {
            const int closed = real(f)->pMethods->xClose(real(f));
            f->pMethods = nullptr;
            return closed;
        };
        m.xRead = [](sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
            return real(f)->pMethods->xRead(real(f), data, amount, offset);
        };
        m.xWrite = [](sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
            return full().load() ? SQLITE_FULL : real(f)->pMethods->xWrite(real(f), data, amount, offset);
        };
        m.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); };
        m.xSync = [](sqlite3_file* f, int flags) { return real(f)->pMethods->xSync(real(f), flags); };
        m.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); };
        m.xLock = [](sqlite3_file* f, int lock) { return real(f)->pMethods->xLock(real(f), lock); };
        m.xUnlock = [](sqlite3_file* f, int lock) { return real(f)->pMethods->xUnlock(real(f), lock); };
        m.xCheckReservedLock = [](sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); };
        m.xFileControl = [](sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); };
        m.xSectorSize = [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); };
        m.xDeviceCharacteristics = [](sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); };
        if (version >= 2) {
            m.xShmMap = [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
                return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
            };
            m.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
                return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
            };
            m.xShmBarrier = [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); };
            m.xShmUnmap = [](sqlite3_file* f, int remove) { return real(f)->pMethods->xShmUnmap(real(f), remove); };
        }
        if (version >= 3) {
            m.xFetch = [](sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
                return real(f)->pMethods->xFetch(real(f), offset, amount, out);
            };
            m.xUnfetch = [](sqlite3_file* f, sqlite3_int64 offset, void* page) {
                return real(f)->pMethods->xUnfetch(real(f), offset, page);
            };
        }
        return m;
    }
};
