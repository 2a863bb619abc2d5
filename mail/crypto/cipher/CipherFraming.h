#pragma once
// What every block-cipher engine does around its blocks: result buffers reserved with
// 32 bytes of headroom, padding appended without touching the caller's input, and the
// refusal of chunks that are not whole blocks.
#include <cstdint>

#include "foundation/DataBuffer.h"

class LogBase;

// Copies the first min(size, most) bytes of `from` (keys, IVs, chaining state) into
// `to`; an empty buffer copies nothing.
uint32_t copyPrefix(void* to, const DataBuffer& from, uint32_t most);

// An engine's held key becomes a copy of `key`; the old bytes are wiped first. False
// when memory runs out.
bool replaceKey(DataBuffer& held, const DataBuffer& key);

// A new buffer of `size` bytes (room for size + 32); null when memory runs out, which
// is logged with the failure point when the room cannot be reserved.
DataBuffer* newCipherResult(uint32_t size, int32_t failurePoint, LogBase& log);

// The input's last partial block followed by the padding of `scheme` for blocks of
// padBlock bytes: the bytes that follow the input's whole blocks in the padded message.
// The tail is marked secure, since it holds plaintext. False when memory runs out.
bool paddingTail(const DataBuffer& input, int scheme, uint32_t padBlock, DataBuffer& tail);

// False with `message` in the log when size is not a multiple of blockSize.
bool wholeBlocks(uint32_t size, uint32_t blockSize, const char* message, LogBase& log);

// Encrypts the input followed by its padding, reading the input in place: `run(in,
// out, n)` is called over the input's whole blocks, then over the tail, and must carry
// its chaining state from one call to the next. Null, with `notWhole` in the log, when
// the padded length is not a multiple of cipherBlock (a scheme that adds nothing).
template <typename Run>
DataBuffer* encryptPadded(const DataBuffer& input, int scheme, uint32_t padBlock, uint32_t cipherBlock,
                          int32_t failurePoint, const char* notWhole, LogBase& log, Run&& run) {
    DataBuffer tail;
    if (!paddingTail(input, scheme, padBlock, tail)) return nullptr;
    const uint32_t head = input.getSize() - input.getSize() % padBlock;
    const uint32_t total = head + tail.getSize();
    if (!wholeBlocks(total, cipherBlock, notWhole, log)) return nullptr;
    DataBuffer* out = newCipherResult(total, failurePoint, log);
    if (!out) return nullptr;
    if (head) run(input.getData(), out->getData(), head);
    if (tail.getSize()) run(tail.getData(), out->getData() + head, tail.getSize());
    return out;
}
