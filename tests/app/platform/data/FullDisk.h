#pragma once
// A disk that fills up during a write: it takes `room` more bytes through the program's one
// file writer, then every write fails with ENOSPC, as write(2) on a full file system does.
// Opening and creating files still work, so the failure comes where it does on a real disk.
#include "platform/data/FileReplacing.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

class FullDisk {
public:
    explicit FullDisk(size_t room = 5) : room_(room) {
        previous_ = SetFileWriteCall([this](int fd, const void* data, size_t count) -> ssize_t {
            ++calls;
            if (room_ == 0) {
                errno = ENOSPC;
                return -1;
            }
            const size_t taken = std::min(count, room_);
            room_ -= taken;
            return ::write(fd, data, taken);
        });
    }
    ~FullDisk() { SetFileWriteCall(previous_); }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    int calls = 0;   // writes attempted: more than none shows the path went through the writer

private:
    size_t room_;
    FileWriteCall previous_;
};
