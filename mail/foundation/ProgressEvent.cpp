/*
 * Default callbacks that report nothing and never ask to abort. The destructor clears the marker
 * so that isValid fails for a destroyed object.
 */
#include "foundation/ProgressEvent.h"

ProgressEvent::~ProgressEvent() { m_marker = 0; }

void ProgressEvent::percentDone(int32_t, bool& abort) { abort = false; }
void ProgressEvent::abortCheck(bool& abort) { abort = false; }
void ProgressEvent::progressInfo(const char*, const char*) {}
void ProgressEvent::sendRate(uint64_t, uint32_t) {}
void ProgressEvent::receiveRate(uint64_t, uint32_t) {}
void ProgressEvent::sixTextEvent(const char*, const char*, const char*, const char*, const char*, const char*,
                                 int32_t) {}
