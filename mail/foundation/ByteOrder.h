#pragma once
// Byte order of the processor, and 16/32-bit integers read and written in a chosen
// order: least significant byte first when littleEndian is set, else most significant
// first. A null pointer writes nothing and reads 0.
#include <cstdint>

bool isLittleEndian();
bool isBigEndian();

void writeUint32(bool littleEndian, uint32_t value, void* out);
void writeUint16(bool littleEndian, uint16_t value, void* out);
uint32_t readUint32(bool littleEndian, const void* in);
uint16_t readUint16(bool littleEndian, const void* in);
