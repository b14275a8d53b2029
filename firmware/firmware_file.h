#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/expected.h"

namespace vorlix {

// A firmware file open for reading: read-only, and opened without waiting, so that a FIFO or a device put in
// its place is refused from the open handle (it is not a regular file) and never blocks the thread. What is
// judged is the handle, never the path looked at before the open.
class FirmwareFile {
  public:
    // Fails with the system's reason, or "not a regular file".
    [[nodiscard]] static Expected<std::unique_ptr<FirmwareFile>> Open(const std::string& path);

    virtual ~FirmwareFile() = default;
    // The file's size as the open handle has it.
    virtual uint64_t Size() const = 0;
    // Up to `size` bytes from where the last read ended; fewer only at the end of the file. Fails with the
    // system's reason.
    virtual Expected<size_t> Read(uint8_t* data, size_t size) = 0;
};

}  // namespace vorlix
