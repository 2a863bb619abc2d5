/*
 * Builds entries from a name and a value; the destructor deletes both, and setValue swaps values.
 */
#include "foundation/NamedObject.h"

#include "foundation/StringBuffer.h"

NamedObject::NamedObject(const StringBuffer& name, NonRefCountedObj* value)
    : m_name(StringBuffer::createNewCopy(name)), m_value(value) {
    // The copy can be null, hence the check; shrinking trims spare capacity kept by many entries.
    if (m_name != nullptr) m_name->minimizeMemory();
}

NamedObject::NamedObject(const char* name, NonRefCountedObj* value)
    : m_name(StringBuffer::createNewFromStr(name)), m_value(value) {}

NamedObject::~NamedObject() {
    delete m_value;
    delete m_name;
}

// An empty string keeps the result non-null for callers.
const char* NamedObject::getName() const { return m_name != nullptr ? m_name->getString() : ""; }

void NamedObject::setValue(NonRefCountedObj* value) {
    if (value == m_value) return;
    delete m_value;
    m_value = value;
}
