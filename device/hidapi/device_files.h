#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vorlix {

// Reads of sysfs attributes and device files that cannot throw. A node that is being removed answers read()
// with ENODEV (or EIO), and libstdc++'s filebuf turns a failed read() into an exception whatever the stream's
// exception mask, which the stream-buffer iterators let through. The receiver leaves the bus twice in every
// update while the program rescans, so every read of these files goes through here.
enum class FileStatus {
    Ok,
    Gone,    // missing, or removed while it was read (ENOENT, ENODEV, ENXIO, EIO)
    Failed,  // any other error
};

struct FileRead {
    FileStatus status = FileStatus::Failed;
    std::string bytes;  // the whole file when Ok
    int error = 0;      // errno when not Ok

    bool ok() const { return status == FileStatus::Ok; }
};

struct DirectoryListing {
    FileStatus status = FileStatus::Failed;
    std::vector<std::string> names;  // every entry but "." and ".." when Ok
    int error = 0;
};

// Whether an errno from open() or read() of a device file means that the device has gone.
bool MeansGone(int error);

// read(2), or a test's stand-in for it.
using ReadCall = std::function<ssize_t(int fd, void* buffer, size_t size)>;

// Reads `fd` to its end, retrying EINTR.
FileRead ReadToEnd(int fd, const ReadCall& read);

// The file system as the backend sees it: real files, or a test's tree with planted failures.
class DeviceFiles {
  public:
    virtual ~DeviceFiles() = default;
    virtual FileRead Read(const std::filesystem::path& path) = 0;
    // A listing that fails part-way is a failure, never a partial list: a partial one would make present
    // devices look removed.
    virtual DirectoryListing List(const std::filesystem::path& directory) = 0;
};

// open/read/close and opendir/readdir; `read` stands in for read(2) in tests.
class PosixDeviceFiles : public DeviceFiles {
  public:
    PosixDeviceFiles();
    explicit PosixDeviceFiles(ReadCall read);
    FileRead Read(const std::filesystem::path& path) override;
    DirectoryListing List(const std::filesystem::path& directory) override;

  private:
    ReadCall m_read;
};

DeviceFiles& SystemDeviceFiles();

}  // namespace vorlix
