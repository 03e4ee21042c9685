/*
 * Wraps a Linux program in a file that starts with a Windows-like "MZ" header and the host's mark,
 * then stores the program bytes unchanged after it. WriteProgramImage builds such a file and
 * IsProgramImage recognizes one. OpenProgramImage copies the bytes after the header into an
 * anonymous memory file and returns a descriptor to run from. ProgramFileName turns a /proc exe
 * link, including one for such a memory file, back into a plain file name.
 */
#include "winhost/program-image.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace winhost {
namespace {

namespace fs = std::filesystem;

// "MZ" as a Windows program begins, then the host's mark; the Linux program follows at once.
constexpr std::string_view kImageHeader("MZ\nwinhost program image\n");
constexpr std::string_view kMemoryFilePrefix = "memfd:";
constexpr std::string_view kDeletedSuffix = " (deleted)";

// Owns a file descriptor and closes it on destruction unless release() has handed it out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace

void WriteProgramImage(const fs::path& program, const fs::path& image) {
  std::ifstream in(program, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + program.string());
  // An existing image is overwritten.
  std::ofstream out(image, std::ios::binary | std::ios::trunc);
  out.write(kImageHeader.data(), static_cast<std::streamsize>(kImageHeader.size()));
  out << in.rdbuf();
  out.close();
  if (!out) throw std::runtime_error("cannot write " + image.string());
}

bool IsProgramImage(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string start(kImageHeader.size(), '\0');
  in.read(start.data(), static_cast<std::streamsize>(start.size()));
  // A file shorter than the header, or one that cannot be opened, fails the read and gives false.
  return in && start == kImageHeader;
}

int OpenProgramImage(const fs::path& image) {
  Descriptor source(::open(image.c_str(), O_RDONLY | O_CLOEXEC));
  if (source.get() < 0) return -1;
  struct stat info {};
  if (::fstat(source.get(), &info) != 0) return -1;
  // A file no longer than the header holds no program, so it fails with ENOEXEC.
  if (info.st_size <= static_cast<off_t>(kImageHeader.size())) {
    errno = ENOEXEC;
    return -1;
  }
  // The memory file is named after the image, so the running process's exe link shows that name,
  // which ProgramFileName recovers.
  Descriptor copy(::memfd_create(image.filename().c_str(), MFD_CLOEXEC));
  if (copy.get() < 0) return -1;
  off_t offset = static_cast<off_t>(kImageHeader.size());
  while (offset < info.st_size) {
    // sendfile advances offset itself; the loop copies from just after the header to the end of
    // the file, retrying after EINTR.
    const ssize_t sent = ::sendfile(copy.get(), source.get(), &offset, static_cast<std::size_t>(info.st_size - offset));
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) {
      // Zero bytes before the expected end means the file got shorter, which is reported as EIO.
      if (sent == 0) errno = EIO;
      return -1;
    }
  }
  // The caller owns the returned descriptor; on any failure -1 comes back with errno set, and the
  // descriptors opened here are closed.
  return copy.release();
}

fs::path ProgramFileName(const fs::path& executable) {
  std::string text = executable.string();
  // An exe link like "/memfd:tool.exe (deleted)" loses the suffix, then the folder, then the
  // prefix, giving "tool.exe".
  if (text.size() > kDeletedSuffix.size() && text.ends_with(kDeletedSuffix)) text.resize(text.size() - kDeletedSuffix.size());
  std::string name = fs::path(text).filename().string();
  if (name.starts_with(kMemoryFilePrefix)) name.erase(0, kMemoryFilePrefix.size());
  return name;
}

}  // namespace winhost
