/*
 * Writes the simulator's sample firmware image to a file.
 */
#include "app/qt/sample_firmware.h"

#include <QByteArray>
#include <QFile>

#include "sim/sample_firmware.h"

namespace vorlix {

bool WriteSampleFirmware(const QString& path, quint16 version, quint32 bodyLength) {
    const std::vector<uint8_t> image = sim::MakeSampleImage({.version = version, .bodyLength = bodyLength});
    const QByteArray bytes(reinterpret_cast<const char*>(image.data()), static_cast<qsizetype>(image.size()));
    QFile file(path);
    // Truncate replaces any older file. Returns false when the file cannot be opened or fewer
    // bytes are written than the image holds.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

}  // namespace vorlix
