// filesystem.cpp - the file-system builtins: whole-file reads and writes as
// text or bytes, directories, existence tests and the current directory.
//
// Every path is the text form of arg0, handed to the operating system as it
// is (relative to the current directory, which `_cd` changes). Only POSIX
// calls are used, so that failures carry the system's own reason.
//
// Failures. Reading a text file that cannot be read gives "" and removing or
// testing a missing path is no error, as scripts expect; everything else that
// fails raises an error naming the builtin, the path and the reason. That
// includes writes: a write that fails must never look like success.
//
// Writes replace a regular file as a whole: the content goes to a temporary
// file in the same directory, which is then renamed over the target. A failed
// or interrupted write therefore leaves the old file intact instead of a
// half-written one. A regular file that cannot be replaced that way (several
// hard links, a directory that refuses the temporary file) is overwritten in
// place, but only after the space for the new content has been reserved, so
// that a write too large for the file size limit or the disk fails before
// the first byte changes.
//
// Reads that never end (a FIFO fed without end, /dev/zero) stop at a Ctrl-C,
// checked between chunks, and at the largest string the interpreter builds.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "builtins/files.h"
#include "builtins/handlers.h"
#include "support/interrupt.h"
#include "values/convert.h"

namespace vork::builtins {

namespace {

[[noreturn]] void failOn(CallArgs& args, const std::string& what, const std::string& path,
                         int err) {
  args.fail(what + " '" + path + "': " + std::strerror(err));
}

// The path named by arg0. A zero byte cannot be passed to the system (the
// path would silently end there and name another file), so it is an error.
std::string pathArg(CallArgs& args) {
  std::string path = toText(*args.need("arg0"));
  std::size_t zero = path.find('\0');
  if (zero != std::string::npos)
    args.fail("cannot use path '" + path.substr(0, zero) + "...': it contains a zero byte");
#ifdef VORK_FUZZ_CONFINE
  // Fuzzing build only (fuzz/): scripts stay inside their working directory.
  if (path.starts_with('/') || path.find("..") != std::string::npos)
    args.fail("path '" + path + "' leaves the fuzzing directory");
#endif
  return path;
}

// ---- reading ----

// Closes `fd` when it goes, also when an error is raised.
struct ClosingFd {
  int fd;
  ~ClosingFd() {
    if (fd >= 0) ::close(fd);
  }
};

[[noreturn]] void failTooLarge(CallArgs& args, const std::string& path) {
  args.fail("cannot read '" + path + "': it holds more than " + std::to_string(kMaxStringBytes) +
            " bytes, the largest string there can be");
}

// Opens `path` for reading; a Ctrl-C while the open waits (a FIFO without a
// writer) raises "interrupted". Gives the descriptor, or -1 with errno set.
// The flag is checked right before each open too: a signal that came while
// the call was being prepared would otherwise leave the open waiting for good.
int openForReading(const std::string& path) {
  for (;;) {
    if (interruptRequested()) raiseInterrupted();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// Appends everything readable from `fd` to `out`. Gives 0, or the errno of
// the read that failed. A Ctrl-C between chunks (or during a read that
// waits) raises "interrupted"; more than kMaxStringBytes is an error.
int readAll(CallArgs& args, const std::string& path, int fd, std::string& out) {
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    if (static_cast<std::uint64_t>(st.st_size) > kMaxStringBytes) failTooLarge(args, path);
    out.reserve(static_cast<std::size_t>(st.st_size));
  }
  char chunk[1 << 16];
  for (;;) {
    if (interruptRequested()) raiseInterrupted();
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      if (out.size() + static_cast<std::size_t>(n) > kMaxStringBytes) failTooLarge(args, path);
      out.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return 0;
    } else if (errno != EINTR) {
      return errno;
    }
  }
}

// ---- writing ----

// The file a write lands in: symbolic links are followed, so writing to a
// link changes the file it points to (as opening it would) instead of
// replacing the link. Gives 0 or an errno (ELOOP for a chain that never ends).
int followLinks(std::string& path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
    std::error_code ec;
    std::filesystem::path target = std::filesystem::read_symlink(path, ec);
    if (ec) return ec.value();
    if (target.is_relative()) target = std::filesystem::path(path).parent_path() / target;
    path = target.string();
  }
  return ELOOP;
}

std::string directoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Writes all of `data`; gives 0 or the errno of the write that failed. A
// write that waits (a pipe nobody reads) gives EINTR when a Ctrl-C or an
// ending signal comes; the caller cleans up and raises the interrupt.
int writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR && !interruptRequested()) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// Without this, a write beyond the process's file size limit would kill the
// process (leaving the temporary file behind); ignored, it fails with EFBIG
// and is reported like any other failed write.
void ignoreFileSizeSignal() {
  static const bool done = (::signal(SIGXFSZ, SIG_IGN), true);
  (void)done;
}

// The permissions a newly created file gets: 0666 less the umask.
mode_t newFileMode() {
  static const mode_t mode = [] {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

// Writes all of `data` from the start of the file; gives 0 or an errno.
int writeAllFromStart(int fd, std::string_view data) {
  off_t at = 0;
  while (!data.empty()) {
    ssize_t n = ::pwrite(fd, data.data(), data.size(), at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
    at += n;
  }
  return 0;
}

// Reserves the blocks for `size` bytes of the regular file `fd` (growing it
// as needed, the old content kept). Gives 0, or the errno that makes the
// write fail: EFBIG beyond the file size limit, ENOSPC on a full disk, ...
int reserveSpace(int fd, off_t size) {
  if (size == 0) return 0;  // nothing to reserve (and a zero length is invalid)
  int err;
  do err = ::posix_fallocate(fd, 0, size);
  while (err == EINTR);
  // The file system cannot reserve space: EOPNOTSUPP/EINVAL from the system,
  // or EBADF from the C library's stand-in for such file systems, which has
  // to read the file and fails if it could be opened for writing only. The
  // write then goes ahead without the reservation: refusing it would make
  // every such file unwritable on that file system, while the risk taken is
  // a half-written file if the disk fills up or the size limit is reached
  // midway.
  if (err == EOPNOTSUPP || err == EINVAL || err == EBADF) return 0;
  return err;
}

// Overwrites the regular file open as `fd`, now `oldSize` bytes long, with
// `data`: the space is reserved first, then the content written over the old
// one and the rest cut off. What can still fail after the reservation is an
// I/O error.
int overwriteRegularFile(int fd, off_t oldSize, std::string_view data) {
  off_t size = static_cast<off_t>(data.size());
  int err = reserveSpace(fd, size);
  if (err != 0) {
    // The C library's stand-in may have grown the file before it failed.
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_size > oldSize) (void)::ftruncate(fd, oldSize);
    return err;
  }
  err = writeAllFromStart(fd, data);
  if (err == 0 && ::ftruncate(fd, size) != 0) err = errno;
  return err;
}

// Writes into the existing regular file itself. Used where replacing the file
// would change what it is (files with several hard links) and for a writable
// file in a directory that refuses the temporary file or the rename. It is
// opened for reading too where allowed, which the C library's stand-in for
// posix_fallocate needs (see reserveSpace).
int writeInPlace(const std::string& target, std::string_view data) {
  int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st;
  int err = 0;
  if (::fstat(fd, &st) != 0)
    err = errno;
  else if (S_ISREG(st.st_mode))
    err = overwriteRegularFile(fd, st.st_size, data);
  else
    err = writeAll(fd, data);  // replaced by something else meanwhile
  if (::close(fd) != 0 && err == 0) err = errno;
  return err;
}

// Writes into a device or a pipe (truncating what can be truncated): such a
// target can only be written as it is, and holds no content to keep.
int writeToSpecialFile(const std::string& target, std::string_view data) {
  int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = writeAll(fd, data);
  if (::close(fd) != 0 && err == 0) err = errno;
  return err;
}

// Writes `data` to a new temporary file next to `target` and renames it over
// the target. The replacement keeps the old file's permissions and, where
// allowed, its owner. Gives 0 or an errno; the temporary file never stays.
// Hard links to the old file would keep the old content, so callers write
// such files in place instead.
int replaceFile(const std::string& target, const struct stat* old, std::string_view data) {
  std::string temp = directoryOf(target) + "/.vork-write-XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return errno;
  noteFileInProgress(temp.c_str());  // an ending signal removes it
  int err = writeAll(fd, data);
  if (err == 0) {
    if (old) {
      if (old->st_uid != ::geteuid() || old->st_gid != ::getegid())
        (void)::fchown(fd, old->st_uid, old->st_gid);  // best effort
      if (::fchmod(fd, old->st_mode & 07777) != 0) err = errno;
    } else if (::fchmod(fd, newFileMode()) != 0) {
      err = errno;
    }
  }
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) ::unlink(temp.c_str());
  noteFileInProgress(nullptr);
  return err;
}

void writeWhole(CallArgs& args, const std::string& path, std::string_view data) {
  ignoreFileSizeSignal();
  std::string target = path;
  int err = followLinks(target);
  if (err == 0) {
    struct stat st;
    bool existed = ::stat(target.c_str(), &st) == 0;
    if (existed && S_ISDIR(st.st_mode)) {
      err = EISDIR;
    } else if (existed && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
      err = errno;  // a file we may not write stays as it is, replaceable or not
    } else if (existed && !S_ISREG(st.st_mode)) {
      err = writeToSpecialFile(target, data);
    } else if (existed && st.st_nlink > 1) {
      err = writeInPlace(target, data);
    } else {
      err = replaceFile(target, existed ? &st : nullptr, data);
      if (existed && (err == EACCES || err == EPERM)) err = writeInPlace(target, data);
    }
  }
  if (err == EINTR && interruptRequested()) raiseInterrupted();
  if (err != 0) failOn(args, "cannot write", path, err);
}

// ---- removing ----

// Error of the walk in removePathTree: nftw's callback cannot carry it.
int removeError = 0;
std::string removeFailedAt;

int removeEntry(const char* path, const struct stat*, int kind, struct FTW*) {
  // FTW_DNR: a directory whose entries cannot be read; only an empty one
  // can still go.
  bool directory = kind == FTW_DP || kind == FTW_DNR;
  int result = directory ? ::rmdir(path) : ::unlink(path);
  if (result != 0 && kind == FTW_DNR) errno = EACCES;
  if (result != 0 && errno != ENOENT) {
    removeError = errno;
    removeFailedAt = path;
    return 1;  // stop the walk
  }
  return 0;
}

// True for a path that removal must never start on: one that ends in "."
// or ".." (the directory cannot go, and everything in it would be gone
// before that failed), and the root directory.
bool refusedForRemoval(const std::string& path) {
  std::size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return !path.empty();  // "/", "//", ...
  std::size_t start = path.rfind('/', end);
  std::string_view last(path.data() + (start == std::string::npos ? 0 : start + 1),
                        end + 1 - (start == std::string::npos ? 0 : start + 1));
  if (last == "." || last == "..") return true;
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) && std::string_view(resolved) == "/";
}

// ---- status ----

// stat(2) of `path`: true when something is there, false when nothing is
// (the path or one of its directories is missing); other failures raise.
bool statPath(CallArgs& args, const std::string& path, struct stat& st) {
  if (::stat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  failOn(args, "cannot check", path, errno);
}

}  // namespace

// _readfile path: the file's lines joined by "\n", i.e. its content without
// one final line end. A file that cannot be read (missing, a directory, no
// permission) reads as "".
Ref readFile(CallArgs& args) {
  std::string path = pathArg(args);
  std::string text;
  ClosingFd file{openForReading(path)};
  if (file.fd >= 0) {
    int err = readAll(args, path, file.fd, text);
    if (err == EISDIR)
      text.clear();
    else if (err != 0)
      failOn(args, "cannot read", path, err);
  }
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return Value::makeString(std::move(text));
}

// _writefile path content: the file holds exactly the text form of content.
Ref writeFile(CallArgs& args) {
  std::string path = pathArg(args);
  writeWhole(args, path, toText(*args.need("arg1")));
  return Value::make();
}

// _readbinfile path: the file's bytes ("" for an empty file).
Ref readBinFile(CallArgs& args) {
  std::string path = pathArg(args);
  ClosingFd file{openForReading(path)};
  if (file.fd < 0) failOn(args, "cannot read", path, errno);
  std::string data;
  int err = readAll(args, path, file.fd, data);
  if (err != 0) failOn(args, "cannot read", path, err);
  return Value::makeBytes(std::move(data));
}

// _writebinfile path content: the file holds exactly the bytes of content.
// Content that is not "bytes" has no bytes (a string's byte form is empty),
// so writing it would silently empty the file: it is an error instead, and
// the file is left as it was.
Ref writeBinFile(CallArgs& args) {
  std::string path = pathArg(args);
  Ref content = args.need("arg1");
  if (content->type() != Type::Bytes)
    args.fail("cannot write '" + path + "': the content is of type '" +
              std::string(typeName(content->type())) + "', not bytes");
  writeWhole(args, path, content->bytes());
  return Value::make();
}

// _mkdir path: one directory; an existing directory is left as it is.
Ref makeDir(CallArgs& args) {
  std::string path = pathArg(args);
  if (::mkdir(path.c_str(), 0777) != 0) {
    int err = errno;
    struct stat st;
    if (!(err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
      failOn(args, "cannot create directory", path, err);
  }
  return Value::make();
}

// _rm path: removes a file or a directory with all it holds; nothing there,
// nothing to do.
Ref remove(CallArgs& args) {
  std::string path = pathArg(args);
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) failOn(args, "cannot remove", path, errno);
  } else if (refusedForRemoval(path)) {
    args.fail("cannot remove '" + path + "': refusing to remove '.', '..' or '/'");
  } else {
    std::string failedAt;
    int err = removePathTree(path, failedAt);
    if (err != 0) failOn(args, "cannot remove", failedAt, err);
  }
  return Value::make();
}

// _listdir path: the entry names, in the order the directory gives them.
Ref listDir(CallArgs& args) {
  std::string path = pathArg(args);
  DIR* dir = ::opendir(path.c_str());
  if (!dir) failOn(args, "cannot list", path, errno);
  std::vector<Ref> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) break;
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.push_back(Value::makeString(std::string(name)));
  }
  int err = errno;
  ::closedir(dir);
  if (err != 0) failOn(args, "cannot list", path, err);
  return Value::makeList(std::move(names));
}

// _exists path: 1 when anything is there (links followed), else 0.
Ref exists(CallArgs& args) {
  std::string path = pathArg(args);
  struct stat st;
  return Value::makeInteger(statPath(args, path, st) ? 1 : 0);
}

// _isdir path: 1 when the path is a directory (links followed), else 0.
Ref isDir(CallArgs& args) {
  std::string path = pathArg(args);
  struct stat st;
  return Value::makeInteger(statPath(args, path, st) && S_ISDIR(st.st_mode) ? 1 : 0);
}

// _cd path: the process's current directory becomes path.
Ref changeDir(CallArgs& args) {
  std::string path = pathArg(args);
  if (::chdir(path.c_str()) != 0) failOn(args, "cannot change to", path, errno);
  return Value::make();
}

// _whereami: the absolute path of the current directory.
Ref whereAmI(CallArgs& args) {
  std::string dir(256, '\0');
  while (!::getcwd(dir.data(), dir.size())) {
    if (errno != ERANGE)
      args.fail(std::string("cannot get the current directory: ") + std::strerror(errno));
    dir.resize(dir.size() * 2);
  }
  dir.resize(std::strlen(dir.c_str()));
  return Value::makeString(std::move(dir));
}

}  // namespace vork::builtins

namespace vork {

int removePathTree(const std::string& path, std::string& failedAt) {
  builtins::removeError = 0;
  constexpr int kOpenDirs = 32;  // directories the walk may hold open at once
  int walked = ::nftw(path.c_str(), builtins::removeEntry, kOpenDirs, FTW_DEPTH | FTW_PHYS);
  if (walked == -1 && errno == ENOENT) return 0;
  if (walked == -1) {
    failedAt = path;
    return errno;
  }
  if (builtins::removeError != 0) failedAt = builtins::removeFailedAt;
  return builtins::removeError;
}

int writeNewFile(const std::string& path, std::string_view data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int err = builtins::writeAll(fd, data);
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) ::unlink(path.c_str());
  return err;
}

}  // namespace vork
