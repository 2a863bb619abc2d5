/*
 * A first-in first-out queue of borrowed pointers, kept in a chain of QueuedObject nodes. push
 * links at m_last, pop unlinks from m_first, and destruction pops every node.
 */
#include "foundation/TvQueue.h"

#include <new>

class QueuedObject {
public:
    explicit QueuedObject(void* object) : object(object) {}
    void* object;
    QueuedObject* next = nullptr;
};

_tvQueue::~_tvQueue() {
    while (hasObjects()) pop();
}

void _tvQueue::push(void* object) {
    auto* node = new (std::nothrow) QueuedObject(object);
    if (node == nullptr) return;
    if (m_last != nullptr) m_last->next = node;
    else m_first = node;
    m_last = node;
}

void* _tvQueue::pop() {
    QueuedObject* node = m_first;
    if (node == nullptr) return nullptr;
    m_first = node->next;
    // Emptying the chain also clears m_last, so the next push starts again at m_first.
    if (m_first == nullptr) m_last = nullptr;
    void* object = node->object;
    delete node;
    return object;
}
