#pragma once
// A doubly linked list owning its NamedObject entries; new items go in front, so a
// walk from the first item meets the newest first. Running out of memory adds nothing.
#include <cstdint>

class NamedObject;

class TV_ListItem {
public:
    explicit TV_ListItem(NamedObject* object) : m_object(object) {}
    ~TV_ListItem();
    TV_ListItem(const TV_ListItem&) = delete;
    TV_ListItem& operator=(const TV_ListItem&) = delete;

    NamedObject* getObject() const { return m_object; }
    void setObject(NamedObject* object);   // deletes the old entry
    TV_ListItem* getNext() const { return m_next; }
    TV_ListItem* getPrevious() const { return m_previous; }

private:
    friend class TV_List;
    NamedObject* m_object;
    TV_ListItem* m_next = nullptr;
    TV_ListItem* m_previous = nullptr;
};

class TV_List {
public:
    TV_List() = default;
    ~TV_List() { removeAll(); }
    TV_List(const TV_List&) = delete;
    TV_List& operator=(const TV_List&) = delete;

    void addNamedObject(NamedObject* object);   // null is ignored
    TV_ListItem* getFirstItem() const { return m_first; }
    int32_t getCount() const { return m_count; }
    void removeAll();

private:
    int32_t m_count = 0;
    TV_ListItem* m_first = nullptr;
    TV_ListItem* m_last = nullptr;
};
