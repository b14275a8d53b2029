#include "device/hidapi/device_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace vorlix {

namespace {

FileStatus StatusOf(int error) {
    return MeansGone(error) ? FileStatus::Gone : FileStatus::Failed;
}

}  // namespace

bool MeansGone(int error) {
    return error == ENOENT || error == ENODEV || error == ENXIO || error == EIO;
}

FileRead ReadToEnd(int fd, const ReadCall& read) {
    FileRead result;
    std::array<char, 4096> block;
    for (;;) {
        errno = 0;
        const ssize_t n = read(fd, block.data(), block.size());
        if (n > 0) {
            result.bytes.append(block.data(), static_cast<size_t>(n));
            continue;
        }
        // A zero return is end of file, and only then is the content whole.
        if (n == 0) {
            result.status = FileStatus::Ok;
            return result;
        }
        if (errno == EINTR) {
            continue;
        }
        result.error = errno;
        result.status = StatusOf(errno);
        // Bytes read before the error are dropped, so a half-read file never passes as a whole
        // one.
        result.bytes.clear();
        return result;
    }
}

PosixDeviceFiles::PosixDeviceFiles() : m_read([](int fd, void* b, size_t n) { return ::read(fd, b, n); }) {}

PosixDeviceFiles::PosixDeviceFiles(ReadCall read) : m_read(std::move(read)) {}

FileRead PosixDeviceFiles::Read(const std::filesystem::path& path) {
    int fd = -1;
    do {
        // An open interrupted by a signal is retried; any other failure is classified by its
        // errno.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        return {StatusOf(error), {}, error};
    }
    FileRead result = ReadToEnd(fd, m_read);
    ::close(fd);
    return result;
}

DirectoryListing PosixDeviceFiles::List(const std::filesystem::path& directory) {
    DirectoryListing listing;
    DIR* dir = ::opendir(directory.c_str());
    if (!dir) {
        listing.error = errno;
        // Here only ENOENT counts as Gone, so ENODEV or EIO from opendir is Failed.
        listing.status = listing.error == ENOENT ? FileStatus::Gone : FileStatus::Failed;
        return listing;
    }
    for (;;) {
        // readdir returns null both at the end and on error; errno, cleared first, tells them
        // apart.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            listing.error = errno;
            break;
        }
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            listing.names.emplace_back(entry->d_name);
        }
    }
    ::closedir(dir);
    if (listing.error != 0) {
        listing.status = StatusOf(listing.error);
        listing.names.clear();
    } else {
        listing.status = FileStatus::Ok;
    }
    return listing;
}

DeviceFiles& SystemDeviceFiles() {
    static PosixDeviceFiles files;
    return files;
}

}  // namespace vorlix
