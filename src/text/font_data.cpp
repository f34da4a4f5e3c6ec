// Reading font files.
//
// Resolution reads a file every time the preferred families change, and every buffer it hands
// out ends up in the glyph runs of scenes, which the writers embed. Files are therefore shared by
// the state they were read in: a process-wide table maps that state to the buffer, held weakly,
// so a file that something still holds is not read or held twice, and the bytes are freed once
// nothing uses them. The table's lock is held only to look up and publish, never while a file is
// opened or read; two threads reading one file at once both read it and the first to publish
// wins.
#include "text/font_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <compare>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "text/face.h"
#include "util/alloc_guard.h"
#include "util/errors.h"

namespace kestrine::text {
namespace {

// Closes the descriptor on every path.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

int64_t nanoseconds(const timespec& time) {
  constexpr int64_t kPerSecond = 1'000'000'000;
  return static_cast<int64_t>(time.tv_sec) * kPerSecond + time.tv_nsec;
}

// One state of a font file, told from others without reading it: device and inode tell a
// replaced file from the one before, size and modification time one rewritten in place, and the
// change time one whose modification time was set back (the change time cannot be set).
struct FileState {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modified = 0;
  int64_t changed = 0;

  auto operator<=>(const FileState&) const = default;
};

FileState state_of(const std::string& path, const struct stat& info) {
  return {path,          info.st_dev, info.st_ino, info.st_size, nanoseconds(info.st_mtim),
          nanoseconds(info.st_ctim)};
}

struct LoadedFiles {
  std::mutex mutex;
  std::map<FileState, std::weak_ptr<const std::vector<uint8_t>>> buffers;
};

LoadedFiles& loaded_files() {
  static LoadedFiles files;
  return files;
}

core::SharedBytes shared_buffer(const FileState& state) {
  LoadedFiles& files = loaded_files();
  std::lock_guard lock(files.mutex);
  auto found = files.buffers.find(state);
  return found == files.buffers.end() ? nullptr : found->second.lock();
}

// Stores `bytes` for `state` unless another thread stored a live buffer first, and returns the
// buffer stored. Entries of freed buffers are dropped here, so the table holds about as many
// entries as there are files in use.
core::SharedBytes publish(const FileState& state, core::SharedBytes bytes) {
  LoadedFiles& files = loaded_files();
  std::lock_guard lock(files.mutex);
  std::erase_if(files.buffers, [](const auto& entry) { return entry.second.expired(); });
  std::weak_ptr<const std::vector<uint8_t>>& held = files.buffers[state];
  if (core::SharedBytes first = held.lock()) return first;
  held = bytes;
  return bytes;
}

// A zeroed buffer of `size` bytes, or null when it does not fit in the memory available: a font
// that cannot be held counts as not installed, like one that cannot be read, so that resolution
// goes on to the next family instead of failing or waking the out-of-memory killer.
std::shared_ptr<std::vector<uint8_t>> buffer_within_memory(const std::string& path, size_t size) {
  try {
    check_available({"read_font_file", path, "free memory or remove the font"},
                    static_cast<double>(size));
    return std::make_shared<std::vector<uint8_t>>(size);
  } catch (const MemoryLimit&) {
    return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Reads with pread rather than through a mapping: a mapped file that another process truncates
// while it is copied raises SIGBUS, while a short read is just a file that cannot be read.
bool read_whole(int fd, std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t got = pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // an error, or a file that shrank since it was measured
    done += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

core::SharedBytes copy_bytes(const uint8_t* data, size_t size) {
  return std::make_shared<const std::vector<uint8_t>>(data, data + size);
}

std::optional<core::SharedBytes> read_font_file(const std::string& path) {
  // Opening a FIFO for reading waits for a writer, forever when there is none, unless it is
  // opened without blocking; what is not a regular file is then refused before any read.
  FileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) return std::nullopt;
  struct stat info {};
  if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
      static_cast<uint64_t>(info.st_size) > kMaxFaceBytes) {
    return std::nullopt;
  }
  const FileState state = state_of(path, info);
  if (core::SharedBytes shared = shared_buffer(state)) return shared;
  auto bytes = buffer_within_memory(path, static_cast<size_t>(info.st_size));
  if (!bytes || !read_whole(file.get(), *bytes)) return std::nullopt;
  return publish(state, std::move(bytes));
}

}  // namespace kestrine::text
