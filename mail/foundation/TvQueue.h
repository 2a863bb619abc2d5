#pragma once
// A first-in first-out queue of pointers it does not own. Running out of memory on a
// push adds nothing.
class QueuedObject;

class _tvQueue {
public:
    _tvQueue() = default;
    ~_tvQueue();
    _tvQueue(const _tvQueue&) = delete;
    _tvQueue& operator=(const _tvQueue&) = delete;

    void push(void* object);
    void* pop();   // null when empty
    bool hasObjects() const { return m_first != nullptr; }

private:
    QueuedObject* m_first = nullptr;
    QueuedObject* m_last = nullptr;
};
