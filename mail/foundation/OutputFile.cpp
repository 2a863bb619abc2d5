/*
 * Creates a file through a private constructor and a factory, then writes through a handle. It
 * tracks the position, the highest position written and a running byte total.
 */
#include "foundation/OutputFile.h"

#include <new>

#include "foundation/FileAccess.h"
#include "foundation/LogBase.h"
#include "foundation/LogNull.h"

OutputFile* OutputFile::createOutputFile(const char* pathUtf8, LogBase& log) {
    auto* file = new (std::nothrow) OutputFile();
    if (file == nullptr) {
        log.logError("OutputFile: out of memory for new object. (1)");
        return nullptr;
    }
    // Any failure deletes the partly built object, so callers get either a working file or null.
    if (!file->m_path.setString(pathUtf8) || !file->openNew(log)) {
        delete file;
        return nullptr;
    }
    return file;
}

bool OutputFile::openNew(LogBase& log) {
    // Delete errors are discarded, since there is often no old file to remove.
    LogNull quiet;
    deleteFileUtf8(m_path.getString(), quiet);
    int errorKind = 0;
    TarnvikHandle* opened = openForReadWriteWin32(m_path.getString(), true, errorKind, log);
    if (opened == nullptr) return false;
    // The opened handle's state moves into the member handle, and the wrapper is deleted.
    m_handle.takeFrom(*opened);
    delete opened;
    m_position = 0;
    m_highWater = 0;
    return true;
}

bool OutputFile::writeRaw(const void* bytes, uint32_t count, ProgressMonitor*, LogBase& log) {
    if (count == 0) return true;
    if (!m_handle.writeBytes(bytes, count, nullptr, log)) return false;
    m_fileTotal += count;
    m_position += count;
    // The high-water mark lets seekToEnd set the position without asking the handle.
    if (m_position > m_highWater) m_highWater = m_position;
    return true;
}

bool OutputFile::seekToEnd(LogBase& log) {
    m_position = m_highWater;
    return m_handle.seekToEnd(log);
}

bool OutputFile::setOutputPosition(int64_t position, LogBase& log) {
    if (!m_handle.setPosition(position, log)) return false;
    m_position = static_cast<uint64_t>(position);
    return true;
}

bool OutputFile::resetOutput(LogBase& log) {
    m_fileTotal = 0;
    // At position 0 the file is kept as it is; otherwise it is closed and created again empty.
    if (m_position == 0) return true;
    m_handle.closeHandle();
    return openNew(log);
}
