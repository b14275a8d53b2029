#pragma once

#include <QString>

namespace vorlix {

// Writes a firmware file the simulated receiver accepts: the supported type, the given version, `bodyLength`
// bytes of body. For trying the dialog and for its screenshots; false when the file cannot be written.
bool WriteSampleFirmware(const QString& path, quint16 version, quint32 bodyLength);

}  // namespace vorlix
