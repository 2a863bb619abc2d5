#pragma once
// An Output into a DataBuffer it does not own. Writing starts at the target's size
// (so it appends) or where setOutputPosition put it, overwriting or zero-filling a gap.
// The target grows by half as much again as needed; once growing fails, every later
// write is refused. Positions are 32-bit: nothing at or beyond 4 GiB is accepted.
#include <cstdint>
#include "foundation/Output.h"

class OutputDataBuffer : public Output {
public:
    explicit OutputDataBuffer(DataBuffer* target);

    bool writeRaw(const void* bytes, uint32_t count, ProgressMonitor* monitor, LogBase& log) override;
    bool seekToEnd(LogBase& log) override;
    bool setOutputPosition(int64_t position, LogBase& log) override;
    int64_t getOutputPosition() override;
    bool resetOutput(LogBase& log) override;

private:
    DataBuffer* m_target;
    uint32_t m_position;
    bool m_failedToGrow = false;
};
