// The firmware file in a browser: the File the user chose on the page, read by slices (Blob.slice), so that
// the header is judged before a byte of the body is read, as from a file on disk. The page names the chosen
// file by its name; any other path is not found.
#include <emscripten.h>

#include <algorithm>

#include "firmware/firmware_file.h"

namespace vorlix {

namespace {

// clang-format off
// The chosen File's size, or -1 when the page holds none by that name.
EM_JS(double, chosen_file_size, (const char* name), {
    const file = Module.chosenFile;
    return file && file.name === UTF8ToString(name) ? file.size : -1;
});
// Bytes [offset, offset + size) of it into `out`: how many were read, or -1 when the browser could not read
// them (the file was moved or changed since it was chosen).
EM_ASYNC_JS(int, chosen_file_read, (double offset, int size, uint8_t* out), {
    try {
        const bytes = new Uint8Array(await Module.chosenFile.slice(offset, offset + size).arrayBuffer());
        HEAPU8.set(bytes, out);
        return bytes.length;
    } catch (e) {
        return -1;
    }
});
// clang-format on

// One slice at most this long, so that a read never asks the browser for a copy of the whole body at once.
constexpr size_t SLICE = 1 << 20;

class ChosenFile final : public FirmwareFile {
  public:
    explicit ChosenFile(uint64_t size) : m_size(size) {}
    uint64_t Size() const override { return m_size; }

    Expected<size_t> Read(uint8_t* data, size_t size) override {
        size_t done = 0;
        while (done < size && m_offset < m_size) {
            const size_t want =
                static_cast<size_t>(std::min<uint64_t>({size - done, SLICE, m_size - m_offset}));
            const int n =
                chosen_file_read(static_cast<double>(m_offset), static_cast<int>(want), data + done);
            if (n < 0) {
                return Expected<size_t>::Fail("the browser could not read the file");
            }
            if (n == 0) {
                break;
            }
            done += static_cast<size_t>(n);
            m_offset += static_cast<uint64_t>(n);
        }
        return done;
    }

  private:
    uint64_t m_size;
    uint64_t m_offset = 0;
};

}  // namespace

Expected<std::unique_ptr<FirmwareFile>> FirmwareFile::Open(const std::string& path) {
    const double size = chosen_file_size(path.c_str());
    if (size < 0) {
        return Expected<std::unique_ptr<FirmwareFile>>::Fail("no such file chosen on the page");
    }
    return std::unique_ptr<FirmwareFile>(std::make_unique<ChosenFile>(static_cast<uint64_t>(size)));
}

}  // namespace vorlix
