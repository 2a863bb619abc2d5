#pragma once
// An Output into a new file, opened for reading and writing, exclusively. Any file of
// that name is replaced. resetOutput starts the file again from nothing.
#include <cstdint>
#include "foundation/Output.h"
#include "foundation/StringBuffer.h"
#include "foundation/TarnvikHandle.h"

class OutputFile : public Output {
public:
    // Null, with the reason in the log, when the file cannot be created.
    static OutputFile* createOutputFile(const char* pathUtf8, LogBase& log);

    bool writeRaw(const void* bytes, uint32_t count, ProgressMonitor* monitor, LogBase& log) override;
    bool seekToEnd(LogBase& log) override;
    bool setOutputPosition(int64_t position, LogBase& log) override;
    int64_t getOutputPosition() override { return static_cast<int64_t>(m_position); }
    bool resetOutput(LogBase& log) override;

    uint64_t getFileTotal() const { return m_fileTotal; }

private:
    OutputFile() : Output(kFile) {}
    bool openNew(LogBase& log);

    uint64_t m_highWater = 0;
    uint64_t m_position = 0;
    TarnvikHandle m_handle;
    StringBuffer m_path;
    uint64_t m_fileTotal = 0;
};
