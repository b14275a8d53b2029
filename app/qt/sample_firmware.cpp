#include "app/qt/sample_firmware.h"

#include <QByteArray>
#include <QFile>

#include "firmware/firmware_header.h"

namespace vorlix {

namespace {

void PutLe(QByteArray& bytes, int offset, quint32 value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

}  // namespace

bool WriteSampleFirmware(const QString& path, quint16 version, quint32 bodyLength) {
    QByteArray bytes(static_cast<qsizetype>(FIRMWARE_HEADER_SIZE + bodyLength), '\0');
    PutLe(bytes, 0, version, 2);
    PutLe(bytes, 8, bodyLength, 4);
    PutLe(bytes, 12, 0x600A, 4);
    for (quint32 i = 0; i < bodyLength; ++i) {
        bytes[static_cast<qsizetype>(FIRMWARE_HEADER_SIZE + i)] = static_cast<char>((i * 7 + 3) & 0xFF);
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

}  // namespace vorlix
