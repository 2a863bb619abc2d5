#include "foundation/StringBuffer.h"

#include <cstring>
#include <new>

#include "foundation/ArrayAlloc.h"
#include "foundation/CStrings.h"
#include "foundation/DataBuffer.h"

namespace {

constexpr uint64_t kMaxLength = 0xFFFFFFFFull - 1;   // the length plus its terminator fits 32 bits

}  // namespace

StringBuffer::StringBuffer()
    : magic_(kMagic), data_(inlineArea_), heapBlock_(nullptr), capacity_(0), length_(0),
      growBy_(kInitialGrowBy) {
    inlineArea_[0] = '\0';
}

StringBuffer::StringBuffer(const char* str) : StringBuffer() { append(str); }

StringBuffer::~StringBuffer() {
    freeByteArray(heapBlock_);
    heapBlock_ = nullptr;
    data_ = nullptr;
    capacity_ = 0;
    length_ = 0;
    growBy_ = 0;
    clearMarker(magic_);
}

StringBuffer* StringBuffer::createNew() { return newObject<StringBuffer>(); }

StringBuffer* StringBuffer::createNewWithIncrement(uint32_t growBy) {
    StringBuffer* sb = createNew();
    if (sb) sb->growBy_ = growBy;
    return sb;
}

StringBuffer* StringBuffer::createNewFromStr(const char* str) {
    StringBuffer* sb = createNewWithIncrement(0);
    if (!sb) return nullptr;
    if (!sb->append(str)) {
        delete sb;
        return nullptr;
    }
    sb->growBy_ = kInitialGrowBy;
    return sb;
}

StringBuffer* StringBuffer::createNewCopy(const StringBuffer& other) {
    StringBuffer* sb = createNewWithIncrement(0);
    if (!sb) return nullptr;
    if (!sb->appendN(other.data_, other.length_)) {
        delete sb;
        return nullptr;
    }
    sb->growBy_ = kInitialGrowBy;
    return sb;
}

void StringBuffer::deleteSelf() {
    checkValid();
    delete this;
}

bool StringBuffer::ensureCapacity(uint32_t moreBytes) {
    checkValid();
    if (hasRoomFor(moreBytes)) return true;
    return grow(moreBytes);
}

// Moves the text into a block with room for n more bytes, the terminator and growBy
// spare bytes. growBy then follows the block (half of it, at most 500,000) in one step.
bool StringBuffer::grow(uint32_t n) {
    const uint64_t needed = uint64_t(length_) + n;
    if (needed > kMaxLength) return false;
    uint64_t size = needed + growBy_ + 1;
    if (size > 0xFFFFFFFFull) size = 0xFFFFFFFFull;
    char* block = newCharArray(static_cast<uint32_t>(size));
    if (!block) return false;
    std::memcpy(block, data_, length_);
    block[length_] = '\0';
    const bool hadHeapBlock = heapBlock_ != nullptr;
    freeByteArray(heapBlock_);
    heapBlock_ = block;
    data_ = block;
    capacity_ = static_cast<uint32_t>(size);
    if (hadHeapBlock && growBy_ < kMaxGrowBy && growBy_ < capacity_) {
        growBy_ = capacity_ / 2 < kMaxGrowBy ? capacity_ / 2 : kMaxGrowBy;
    }
    return true;
}

void StringBuffer::minimizeMemory() {
    checkValid();
    if (!heapBlock_) return;
    if (length_ <= kMaxInlineText) {
        std::memcpy(inlineArea_, heapBlock_, length_ + 1);
        freeByteArray(heapBlock_);
        heapBlock_ = nullptr;
        capacity_ = 0;
        data_ = inlineArea_;
        return;
    }
    if (uint64_t(length_) + 256 >= capacity_) return;
    char* block = newCharArray(length_ + 1);
    if (!block) return;
    std::memcpy(block, heapBlock_, length_ + 1);
    freeByteArray(heapBlock_);
    adoptHeapBlock(block, length_ + 1, length_, growBy_);
}

void StringBuffer::adoptHeapBlock(char* block, uint32_t capacity, uint32_t length, uint32_t growBy) {
    heapBlock_ = block;
    data_ = block;
    capacity_ = capacity;
    length_ = length;
    growBy_ = growBy;
}

void StringBuffer::setLength(uint32_t n) {
    length_ = n;
    data_[n] = '\0';
}

void StringBuffer::clear() {
    checkValid();
    length_ = 0;
    inlineArea_[0] = '\0';
    if (heapBlock_) heapBlock_[0] = '\0';
    growBy_ = kInitialGrowBy;
}

void StringBuffer::reset() {
    checkValid();
    freeByteArray(heapBlock_);
    heapBlock_ = nullptr;
    capacity_ = 0;
    data_ = inlineArea_;
    setLength(0);
    growBy_ = kInitialGrowBy;
}

void StringBuffer::clearAndFree() { reset(); }

void StringBuffer::secureClear() {
    checkValid();
    explicit_bzero(data_, length_);
    reset();
}

bool StringBuffer::setString(const char* str) {
    checkValid();
    if (!str || !*str) {
        clear();
        return true;
    }
    if (str >= data_ && str < data_ + length_) {
        StringBuffer copy;
        if (!copy.append(str)) return false;
        takeFrom(copy);
        return true;
    }
    const uint32_t n = strLenSafe(str);
    if (!ensureCapacity(n > length_ ? n - length_ : 0)) return false;
    clear();
    return appendN(str, n);
}

bool StringBuffer::setSb(const StringBuffer& sb) {
    checkValid();
    if (&sb == this) return true;
    if (sb.length_ > length_ && !ensureCapacity(sb.length_ - length_)) return false;
    clear();
    return appendN(sb.data_, sb.length_);
}

void StringBuffer::takeFrom(StringBuffer& sb) {
    checkValid();
    sb.checkValid();
    if (&sb == this) return;
    if (!sb.heapBlock_ && sb.length_ > kMaxInlineText + 1) Psdk::corruptObjectFound();
    reset();
    if (sb.heapBlock_) {
        adoptHeapBlock(sb.heapBlock_, sb.capacity_, sb.length_, sb.growBy_);
    } else {
        std::memcpy(inlineArea_, sb.inlineArea_, sb.length_ + 1);
        length_ = sb.length_;
        growBy_ = sb.growBy_;
    }
    sb.heapBlock_ = nullptr;
    sb.capacity_ = 0;
    sb.data_ = sb.inlineArea_;
    sb.setLength(0);
    sb.growBy_ = kInitialGrowBy;
}

char* StringBuffer::releaseString(uint32_t& length) {
    checkValid();
    length = length_;
    char* block = heapBlock_;
    if (!block) {
        block = newCharArray(length_ + 1);
        if (!block) return nullptr;
        std::memcpy(block, inlineArea_, length_ + 1);
    }
    heapBlock_ = nullptr;
    capacity_ = 0;
    data_ = inlineArea_;
    setLength(0);
    growBy_ = kInitialGrowBy;
    return block;
}

// Adopting the buffer's block saves a copy; a borrowed block (not the buffer's to give)
// or one without the closing zero is copied instead.
bool StringBuffer::takeFromDb(DataBuffer& db) {
    reset();
    const uint32_t size = db.getSize();
    if (size < 2) return true;
    if (db.isBorrowed() || db.lastByte() != 0) {
        return appendN(reinterpret_cast<const char*>(db.getData()), size);
    }
    const uint32_t capacity = db.getCapacity();
    char* block = reinterpret_cast<char*>(db.getData());
    db.forgetData();
    adoptHeapBlock(block, capacity, size - 1, kInitialGrowBy);
    return true;
}

bool StringBuffer::append(const char* str) {
    if (!str) return true;
    return appendN(str, strLenSafe(str));
}

bool StringBuffer::appendN(const char* bytes, uint32_t n) {
    checkValid();
    if (!bytes || n == 0) return true;
    if (!hasRoomFor(n)) {
        // The bytes may be this very text, which growing moves.
        const bool own = bytes >= data_ && bytes < data_ + length_ + 1;
        const size_t offset = own ? size_t(bytes - data_) : 0;
        if (!grow(n)) return false;
        if (own) bytes = data_ + offset;
    }
    std::memmove(data_ + length_, bytes, n);
    uint32_t newLength = length_ + n;
    while (newLength > length_ && data_[newLength - 1] == '\0') --newLength;
    setLength(newLength);
    return true;
}

void StringBuffer::appendRaw(const char* bytes, uint32_t n) {
    if (n) std::memcpy(data_ + length_, bytes, n);
    setLength(length_ + n);
}

bool StringBuffer::appendSb(const StringBuffer& sb) { return appendN(sb.data_, sb.length_); }

bool StringBuffer::appendDb(const DataBuffer& db) {
    return appendN(reinterpret_cast<const char*>(db.getData()), db.getSize());
}

bool StringBuffer::appendChar2(char b1, char b2) {
    checkValid();
    if (!hasRoomFor(2) && !grow(2)) return false;
    data_[length_] = b1;
    data_[length_ + 1] = b2;
    setLength(length_ + 2);
    return true;
}

bool StringBuffer::appendChar3(char b1, char b2, char b3) {
    checkValid();
    if (!hasRoomFor(3) && !grow(3)) return false;
    data_[length_] = b1;
    data_[length_ + 1] = b2;
    data_[length_ + 2] = b3;
    setLength(length_ + 3);
    return true;
}

bool StringBuffer::appendCharN(char ch, uint32_t n) {
    checkValid();
    if (n == 0) return true;
    if (!hasRoomFor(n) && !grow(n)) return false;
    std::memset(data_ + length_, ch, n);
    setLength(length_ + n);
    return true;
}

bool StringBuffer::append2(const char* s1, const char* s2) { return append(s1) && append(s2); }

bool StringBuffer::append3(const char* s1, const char* s2, const char* s3) {
    return append(s1) && append(s2) && append(s3);
}

bool StringBuffer::prepend(const char* str) {
    checkValid();
    const uint32_t n = strLenSafe(str);
    if (n == 0) return true;
    if (length_ == 0) return appendN(str, n);
    if (str >= data_ && str <= data_ + length_) {
        StringBuffer copy;
        return copy.appendN(str, n) && prepend(copy.data_);
    }
    if (!hasRoomFor(n) && !grow(n)) return false;
    std::memmove(data_ + n, data_, length_ + 1);
    std::memcpy(data_, str, n);
    length_ += n;
    return true;
}

bool StringBuffer::prependZeroIfOdd() {
    if (length_ % 2 == 0) return true;
    return prepend("0");
}

unsigned char StringBuffer::lastChar() const {
    checkValid();
    return length_ ? static_cast<unsigned char>(data_[length_ - 1]) : 0;
}

const char* StringBuffer::findLastChar(char ch) const {
    for (uint32_t i = length_; i > 0; --i) {
        if (data_[i - 1] == ch) return data_ + i - 1;
    }
    return nullptr;
}

uint32_t StringBuffer::countChar(char ch) const {
    uint32_t count = 0;
    for (uint32_t i = 0; i < length_; ++i) count += data_[i] == ch;
    return count;
}

bool StringBuffer::containsChar(char ch) const {
    checkValid();
    return std::strchr(data_, ch) != nullptr;
}

bool StringBuffer::containsSubstring(const char* str) const {
    checkValid();
    return str && std::strstr(data_, str) != nullptr;
}

bool StringBuffer::containsSubstringNoCase(const char* str) const {
    checkValid();
    if (!str) return false;
    return !*str || strStrNoCase(data_, str) != nullptr;
}

bool StringBuffer::equals(const char* str) const {
    checkValid();
    if (!str) return length_ == 0;
    return std::strcmp(data_, str) == 0;
}

bool StringBuffer::equalsSb(const StringBuffer& sb) const {
    checkValid();
    return length_ == sb.length_ && std::memcmp(data_, sb.data_, length_) == 0;
}

bool StringBuffer::equalsIgnoreCase(const char* str) const {
    checkValid();
    if (!str) return length_ == 0;
    return strEqualsNoCase(data_, str);
}

bool StringBuffer::equalsIgnoreCaseN(const char* str, uint32_t n) const {
    checkValid();
    if (!str) return length_ == 0;
    return length_ == n && strNEqualsNoCase(data_, str, n);
}

bool StringBuffer::equalsIgnoreCaseSb(const StringBuffer& sb) const {
    checkValid();
    if (length_ != sb.length_) return false;
    for (uint32_t i = 0; i < length_; ++i) {
        if (asciiToUpper(data_[i]) != asciiToUpper(sb.data_[i])) return false;
    }
    return true;
}

bool StringBuffer::beginsWith(const char* str) const {
    checkValid();
    if (!str) return false;
    return std::strncmp(data_, str, std::strlen(str)) == 0;
}

bool StringBuffer::beginsWithNoCase(const char* str) const {
    checkValid();
    if (!str) return false;
    return beginsWithNoCaseN(str, strLenSafe(str));
}

bool StringBuffer::beginsWithNoCaseN(const char* str, uint32_t n) const {
    checkValid();
    if (!str) return false;
    const uint32_t prefix = static_cast<uint32_t>(strnlen(str, n));
    if (prefix > length_) return false;
    for (uint32_t i = 0; i < prefix; ++i) {
        if (asciiToUpper(data_[i]) != asciiToUpper(str[i])) return false;
    }
    return true;
}

bool StringBuffer::endsWith(const char* str) const {
    if (!str) return false;
    const uint32_t n = strLenSafe(str);
    return n <= length_ && std::memcmp(data_ + length_ - n, str, n) == 0;
}

bool StringBuffer::endsWithNoCase(const char* str) const {
    if (!str) return false;
    const uint32_t n = strLenSafe(str);
    if (n > length_) return false;
    const char* tail = data_ + length_ - n;
    for (uint32_t i = 0; i < n; ++i) {
        if (asciiToUpper(tail[i]) != asciiToUpper(str[i])) return false;
    }
    return true;
}

int StringBuffer::compare(const char* str) const {
    checkValid();
    return strCmpSafe(data_, str);
}
