#pragma once
// An entry of a HashMap bucket: a name and the object kept under it, both owned.
#include "foundation/TarnvikObject.h"

class StringBuffer;

class NamedObject : public NonRefCountedObj {
public:
    // The name is copied (shrunk to its size); the value is owned from now on. An entry
    // whose name could not be copied answers "" as its name.
    NamedObject(const StringBuffer& name, NonRefCountedObj* value);
    NamedObject(const char* name, NonRefCountedObj* value);
    ~NamedObject() override;
    NamedObject(const NamedObject&) = delete;
    NamedObject& operator=(const NamedObject&) = delete;

    const char* getName() const;
    const StringBuffer* getNameSb() const { return m_name; }
    NonRefCountedObj* getValue() const { return m_value; }
    void setValue(NonRefCountedObj* value);   // deletes the old value unless it is the same

private:
    StringBuffer* m_name;
    NonRefCountedObj* m_value;
};
