// The public base classes: strings, the result ring and the progress adaptor.
#include "email/api/TvMail.h"

#include <new>

#include "foundation/AllocSeam.h"
#include "foundation/ClsBase.h"
#include "foundation/XString.h"

TvObject::~TvObject() = default;

// When the allocation fails, m_text stays null: getString then answers null and clear does
// nothing.
TvString::TvString() : m_text(AllocSeam::allocationFails() ? nullptr : new (std::nothrow) XString()) {}

TvString::~TvString() { delete m_text; }

const char16_t* TvString::getString() { return m_text ? m_text->getWideStr() : nullptr; }

void TvString::clear() {
    if (m_text) m_text->clearAndFree();
}

// The ring strings are freed here, but the implementation object is not; each wrapper deletes its
// own.
TvWideCharBase::~TvWideCharBase() {
    for (TvString*& slot : m_results) {
        delete slot;
        slot = nullptr;
    }
    m_implBase = nullptr;
    m_resultIndex = 0;
}

// The wide path is converted and handed to the implementation, which does the writing.
bool TvWideCharBase::SaveLastError(const char16_t* path) {
    if (!m_implBase) return false;
    XString text;
    text.setFromWideStr(path);
    return m_implBase->saveLastError(text);
}

// The index advances before use, so the first call takes slot 1, and slot 9 is followed by slot 0.
// A slot is made on first use. Clearing it empties the text returned ten calls earlier.
TvString* TvWideCharBase::nextResult() {
    m_resultIndex = m_resultIndex + 1 > kResultSlots - 1 ? 0 : m_resultIndex + 1;
    TvString*& slot = m_results[m_resultIndex];
    if (!slot && !AllocSeam::allocationFails()) slot = new (std::nothrow) TvString();
    if (!slot || !slot->text()) return nullptr;
    slot->clear();
    return slot;
}

// The defaults leave the abort flag untouched.
void TvBaseProgressW::AbortCheck(bool*) {}
void TvBaseProgressW::PercentDone(int, bool*) {}
void TvBaseProgressW::ProgressInfo(const char16_t*, const char16_t*) {}

void TvMailManProgressW::SixTextEvent(const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                                      const char16_t*, const char16_t*, int32_t) {}

namespace {

// A UTF-8 text as UTF-16 for the length of one callback.
class WideText {
public:
    // The UTF-16 pointer lives only as long as this object, which is for the length of one
    // callback.
    explicit WideText(const char* utf8) { m_text.appendUtf8(utf8); }
    const char16_t* get() { return m_text.getWideStr(); }

private:
    XString m_text;
};

}  // namespace

void TvMailManCbW::percentDone(int32_t percent, bool& abort) {
    // The flag is reset first, so a sink that does not set it, or no sink at all, means no abort.
    abort = false;
    if (m_sink) m_sink->PercentDone(percent, &abort);
}

void TvMailManCbW::abortCheck(bool& abort) {
    abort = false;
    if (m_sink) m_sink->AbortCheck(&abort);
}

void TvMailManCbW::progressInfo(const char* name, const char* value) {
    // Without a sink, nothing is converted.
    if (!m_sink) return;
    WideText wideName(name), wideValue(value);
    m_sink->ProgressInfo(wideName.get(), wideValue.get());
}

void TvMailManCbW::sixTextEvent(const char* t1, const char* t2, const char* t3, const char* t4, const char* t5,
                                const char* t6, int32_t value) {
    if (!m_sink) return;
    WideText w1(t1), w2(t2), w3(t3), w4(t4), w5(t5), w6(t6);
    m_sink->SixTextEvent(w1.get(), w2.get(), w3.get(), w4.get(), w5.get(), w6.get(), value);
}
