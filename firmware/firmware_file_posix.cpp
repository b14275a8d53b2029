/*
 * Opens a firmware file with open(2) and checks through fstat on that same descriptor that it is a
 * regular file. The descriptor is wrapped in an object that owns it, closes it on destruction and
 * reads from its current position.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "firmware/firmware_file.h"

namespace vorlix {

namespace {

class PosixFirmwareFile final : public FirmwareFile {
  public:
    PosixFirmwareFile(int fd, uint64_t size) : m_fd(fd), m_size(size) {}
    ~PosixFirmwareFile() override { ::close(m_fd); }
    // Copies are deleted because two copies would close the same descriptor twice.
    PosixFirmwareFile(const PosixFirmwareFile&) = delete;
    PosixFirmwareFile& operator=(const PosixFirmwareFile&) = delete;

    uint64_t Size() const override { return m_size; }

    Expected<size_t> Read(uint8_t* data, size_t size) override {
        size_t done = 0;
        while (done < size) {
            // read may return fewer bytes than asked, so the loop asks for the rest until the
            // request is filled, read returns 0 at the end of the file, or an error occurs.
            const ssize_t n = ::read(m_fd, data + done, size - done);
            // A read interrupted by a signal is retried, not failed.
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                return Expected<size_t>::Fail(std::strerror(errno));
            }
            if (n == 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        return done;
    }

  private:
    int m_fd;
    uint64_t m_size;
};

}  // namespace

Expected<std::unique_ptr<FirmwareFile>> FirmwareFile::Open(const std::string& path) {
    using Result = Expected<std::unique_ptr<FirmwareFile>>;
    // O_NONBLOCK: the open of a FIFO without a writer, or of some devices, would otherwise wait for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return Result::Fail(std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // errno is saved before close, which may change it.
        const int e = errno;
        ::close(fd);
        return Result::Fail(std::strerror(e));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Result::Fail("not a regular file");
    }
    // Reads of a regular file never wait on O_NONBLOCK, but nothing else should see it set.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    // The size is the one fstat gave at open and is not refreshed later.
    return std::unique_ptr<FirmwareFile>(
        std::make_unique<PosixFirmwareFile>(fd, static_cast<uint64_t>(st.st_size)));
}

}  // namespace vorlix
