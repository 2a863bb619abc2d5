/*
 * Builds a version-3 compound document in memory that holds one stream. After the 512-byte header,
 * the stream's sectors come first, then one directory sector, then the FAT sectors, then any DIFAT
 * sectors. The FAT chains the stream's sectors in order and marks the directory, FAT and DIFAT
 * sectors. The header lists the first 109 FAT sectors, and the DIFAT sectors list the rest.
 */
#include "platform/grid/CompoundFile.h"

#include <QtEndian>

#include <vector>

namespace {

constexpr int kSector = 512;
constexpr int kCutoff = 4096;
constexpr quint32 kFree = 0xFFFFFFFF;
constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint32 kFatSector = 0xFFFFFFFD;
constexpr quint32 kDifatSector = 0xFFFFFFFC;
constexpr int kHeaderDifat = 109;                 // FAT sector numbers the header holds
constexpr int kPerSector = kSector / 4;           // 32-bit entries per sector

void put16(QByteArray& out, int at, quint16 v) { qToLittleEndian(v, out.data() + at); }
void put32(QByteArray& out, int at, quint32 v) { qToLittleEndian(v, out.data() + at); }

// One 128-byte directory entry.
QByteArray entry(const QString& name, quint8 type, quint32 child, quint32 start, quint32 size) {
    QByteArray e(128, '\0');
    // An unused entry (type 0) keeps an all-zero name and name length.
    if (type != 0) {
        const QString n = name.left(31);
        for (int i = 0; i < n.size(); ++i) put16(e, i * 2, n[i].unicode());
        // The name's length in bytes, counting the terminating zero: "Workbook" gives (8 + 1) * 2
        // = 18.
        put16(e, 64, quint16((n.size() + 1) * 2));
    }
    e[66] = char(type);
    e[67] = 1;                                    // black
    put32(e, 68, kFree);                          // left sibling
    put32(e, 72, kFree);                          // right sibling
    put32(e, 76, child);
    put32(e, 116, start);
    put32(e, 120, size);
    return e;
}

}  // namespace

QByteArray CompoundFileWithStream(const QString& streamName, QByteArray stream) {
    // Offsets below are computed as int, so a stream this close to the int range is refused.
    if (stream.size() > 0x7FFFFFFF - 16 * kSector) return {};
    if (stream.size() < kCutoff) stream.append(QByteArray(kCutoff - stream.size(), '\0'));
    const qint64 size = stream.size();
    const qint64 streamSectors = (size + kSector - 1) / kSector;
    // Sectors: the stream, one directory sector, the FAT, then the DIFAT's overflow.
    qint64 fat = 1, difat = 0;
    for (;;) {
        // Each DIFAT sector lists 127 FAT sectors, since its last entry links to the next one.
        // With fat = 200, that is (200 - 109 + 126) / 127 = 1 sector.
        difat = fat > kHeaderDifat ? (fat - kHeaderDifat + kPerSector - 2) / (kPerSector - 1) : 0;
        // The FAT needs an entry for every sector, its own and the DIFAT's included. A 4096-byte
        // stream gives 8 + 1 + 1 = 10 ≤ 128, so one FAT sector is enough.
        if (streamSectors + 1 + fat + difat <= fat * kPerSector) break;
        ++fat;
    }
    const qint64 dirSector = streamSectors;
    const qint64 firstFat = dirSector + 1;
    const qint64 firstDifat = firstFat + fat;
    const qint64 total = firstDifat + difat;

    std::vector<quint32> table(size_t(fat * kPerSector), kFree);
    // Sector s points to s + 1, and the stream's last sector ends the chain.
    for (qint64 s = 0; s < streamSectors; ++s) table[size_t(s)] = s + 1 < streamSectors ? quint32(s + 1) : kEndOfChain;
    table[size_t(dirSector)] = kEndOfChain;
    for (qint64 s = 0; s < fat; ++s) table[size_t(firstFat + s)] = kFatSector;
    for (qint64 s = 0; s < difat; ++s) table[size_t(firstDifat + s)] = kDifatSector;

    // The header takes the first 512 bytes, so sector n starts at byte 512 * (n + 1).
    QByteArray out(int(kSector + total * kSector), '\0');
    static const unsigned char kSignature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    memcpy(out.data(), kSignature, sizeof kSignature);
    put16(out, 24, 0x003E);                       // minor version
    put16(out, 26, 0x0003);                       // major version 3
    put16(out, 28, 0xFFFE);                       // little-endian
    put16(out, 30, 9);                            // 512-byte sectors
    put16(out, 32, 6);                            // 64-byte mini sectors
    put32(out, 44, quint32(fat));
    put32(out, 48, quint32(dirSector));
    put32(out, 56, kCutoff);
    put32(out, 60, kEndOfChain);                  // no mini FAT
    // This is the first DIFAT sector, or end of chain when the header's 109 slots hold every FAT
    // sector.
    put32(out, 68, difat ? quint32(firstDifat) : kEndOfChain);
    put32(out, 72, quint32(difat));
    for (int i = 0; i < kHeaderDifat; ++i) put32(out, 76 + i * 4, i < fat ? quint32(firstFat + i) : kFree);

    const auto sectorAt = [](qint64 sector) { return int(kSector + sector * kSector); };
    memcpy(out.data() + sectorAt(0), stream.constData(), size_t(size));
    // The root (type 5) has entry 1, the stream (type 2, from sector 0), as its child. Four
    // 128-byte entries fill the directory sector.
    QByteArray dir = entry(QStringLiteral("Root Entry"), 5, 1, kEndOfChain, 0) +
                     entry(streamName, 2, kFree, 0, quint32(size)) + entry({}, 0, kFree, 0, 0) + entry({}, 0, kFree, 0, 0);
    memcpy(out.data() + sectorAt(dirSector), dir.constData(), kSector);
    for (size_t i = 0; i < table.size(); ++i) put32(out, sectorAt(firstFat) + int(i * 4), table[i]);
    // Each DIFAT sector: 127 FAT sector numbers and the next DIFAT sector.
    qint64 listed = kHeaderDifat;
    for (qint64 d = 0; d < difat; ++d) {
        const int at = sectorAt(firstDifat + d);
        // The count `listed` goes on from the header's 109 entries, and unused slots are free.
        for (int i = 0; i < kPerSector - 1; ++i, ++listed) put32(out, at + i * 4, listed < fat ? quint32(firstFat + listed) : kFree);
        put32(out, at + (kPerSector - 1) * 4, d + 1 < difat ? quint32(firstDifat + d + 1) : kEndOfChain);
    }
    return out;
}
