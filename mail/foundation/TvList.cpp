/*
 * A doubly linked list whose items each own one NamedObject. addNamedObject pushes a new item at
 * the front, and removeAll deletes every item and, through it, each item's object.
 */
#include "foundation/TvList.h"

#include <new>

#include "foundation/NamedObject.h"

TV_ListItem::~TV_ListItem() { delete m_object; }

// Setting the object the item already holds does nothing, so that object is not deleted.
void TV_ListItem::setObject(NamedObject* object) {
    if (object == m_object) return;
    delete m_object;
    m_object = object;
}

void TV_List::addNamedObject(NamedObject* object) {
    if (object == nullptr) return;
    auto* item = new (std::nothrow) TV_ListItem(object);
    if (item == nullptr) return;
    // The new item goes in front, so the list runs from the newest to the oldest. m_last is set
    // only for the first item.
    item->m_next = m_first;
    if (m_first != nullptr) m_first->m_previous = item;
    m_first = item;
    if (m_last == nullptr) m_last = item;
    ++m_count;
}

void TV_List::removeAll() {
    while (m_first != nullptr) {
        TV_ListItem* next = m_first->m_next;
        delete m_first;
        m_first = next;
    }
    m_last = nullptr;
    m_count = 0;
}
