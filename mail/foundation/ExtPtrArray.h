#pragma once
// Growable list of object pointers, optionally owning them. Capacities run 5, 10, 20,
// 40 ... until the step reaches 100,000 slots. Null items are allowed; the bulk
// operations skip them. Out-of-range indexes give null or no action.

#include <cstdint>

class LogBase;
class StringBuffer;
class TarnvikObject;

class ExtPtrArray {
public:
    ExtPtrArray() = default;
    virtual ~ExtPtrArray();
    ExtPtrArray(const ExtPtrArray&) = delete;
    ExtPtrArray& operator=(const ExtPtrArray&) = delete;

    static ExtPtrArray* createNewObject();   // null when memory runs out

    // Set by the owner: the items are deleted with the array.
    bool ownsItems = false;

    bool initialize();   // first use: 5 empty slots
    int32_t getSize() const { return m_count; }
    int32_t getCapacity() const { return m_capacity; }
    TarnvikObject* elementAt(int32_t i) const;
    StringBuffer* sbAt(int32_t i) const;   // the item read as a StringBuffer
    TarnvikObject* lastElement() const;

    bool appendPtr(TarnvikObject* item);      // false when the array cannot grow
    bool appendObject(TarnvikObject* item) { return appendPtr(item); }
    void insertAt(int32_t i, TarnvikObject* item);   // i clamped to 0..size
    void setAt(int32_t i, TarnvikObject* item);      // pads with nulls up to i
    TarnvikObject* removeAt(int32_t i);              // the item is not deleted
    TarnvikObject* pop();

    void clearPointers();    // forgets the items without deleting them
    void removeAllObjects();   // deletes the items
    void removeAllSbs();       // deletes the items as StringBuffers (their marker is checked)
    // Moves every non-null item of other to the end of this array. On failure both
    // arrays are as they were.
    bool takeAllFrom(ExtPtrArray& other);

    // Logs the text of every non-null item, read as a StringBuffer, under one tag.
    void logStrings(LogBase& log, const char* tag) const;

private:
    bool incrementSize();

    int32_t m_growBy = 5;
    int32_t m_capacity = 0;
    int32_t m_count = 0;
    TarnvikObject** m_slots = nullptr;
};
