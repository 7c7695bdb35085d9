// failed_write_test.cpp - a write that fails midway leaves the old file as it
// was: _writefile and _writebinfile write a temporary file and rename it over
// the target or, where the file cannot be replaced (hard links, a directory
// that refuses new files), reserve the space before overwriting it in place.
// The failure is made real with a file size limit (RLIMIT_FSIZE) on the
// interpreter's process, which stops the write after the first bytes.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "run_vork.h"

namespace {

constexpr long kLimit = 64 * 1024;

// Names in `dir` other than the ones listed: leftovers of a failed write.
std::vector<std::string> othersIn(const robust::WorkDir& dir,
                                  const std::vector<std::string>& expected) {
  std::vector<std::string> others;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    std::string name = e.path().filename().string();
    if (std::find(expected.begin(), expected.end(), name) == expected.end()) others.push_back(name);
  }
  return others;
}

TEST(FailedWrite, OldFileStaysWholeAndNoTemporaryFileRemains) {
  struct Builtin {
    const char* name;
    const char* payload;
  } builtins[] = {{"_writefile", "(\"x\" * 200000)"},
                  {"_writebinfile", "$_readbinfile$(\"big.bin\")"}};
  for (const Builtin& b : builtins) {
    SCOPED_TRACE(b.name);
    robust::WorkDir dir;
    dir.write("data", "old content\n");
    dir.write("big.bin", std::string(200000, '\xff'));
    dir.write("main.VORK", std::string("$") + b.name + "$(\"data\" " + b.payload +
                               ")\n$print$(\"not reached\")\n");
    robust::RunOptions options;
    options.fileSizeLimit = kLimit;
    robust::RunResult r = robust::runVork(dir, options);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.err.rfind(std::string("error: ") + b.name + ": cannot write 'data'", 0), 0u)
        << r.err;
    EXPECT_EQ(r.afterLoad(), "");
    EXPECT_EQ(dir.read("data"), "old content\n");
    EXPECT_EQ(othersIn(dir, {"data", "main.VORK", "big.bin"}), std::vector<std::string>{});
  }
}

TEST(FailedWrite, ReplKeepsTheOldLibrarySnapshotWhenSavingFails) {
  robust::WorkDir dir;
  // The first start writes the REPL script as main.VORK.
  robust::RunOptions firstStart;
  firstStart.input = "\n";
  ASSERT_EQ(robust::runVork(dir, firstStart).exitCode, 0);
  ASSERT_FALSE(dir.read("main.VORK").empty());

  // A library whose snapshot is larger than the file size limit.
  dir.write("lib/big.VORK", std::string(100000, 'v'));
  dir.write("SLB.BUF", "(() ())");
  robust::RunOptions options;
  options.fileSizeLimit = kLimit;
  options.input = "\"\n";  // an unclosed quote ends the session (exit 51)
  robust::RunResult r = robust::runVork(dir, options);
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_EQ(r.err.rfind("error: _writefile: cannot write 'SLB.BUF'", 0), 0u) << r.err;
  EXPECT_EQ(dir.read("SLB.BUF"), "(() ())");
  EXPECT_EQ(othersIn(dir, {"main.VORK", "lib", "SLB.BUF"}), std::vector<std::string>{});

  // Without the limit the snapshot is written in full.
  options.fileSizeLimit = -1;
  r = robust::runVork(dir, options);
  EXPECT_EQ(r.exitCode, 51) << r.err;
  EXPECT_GT(dir.read("SLB.BUF").size(), 100000u);
}

// Makes a directory refuse new entries for the scope's lifetime, so that a
// write there cannot go through a temporary file. Permission bits do that for
// a normal user; root ignores them and is refused only by an immutable
// directory (ext4, xfs, btrfs; needs CAP_LINUX_IMMUTABLE). sealed() tells
// whether either worked.
class SealedDir {
 public:
  explicit SealedDir(std::filesystem::path dir) : dir_(std::move(dir)) {
    std::filesystem::permissions(dir_, std::filesystem::perms(0555));
    if (!refusesNewFiles()) immutable_ = setImmutable(true);
    sealed_ = refusesNewFiles();
  }
  ~SealedDir() {
    if (immutable_) setImmutable(false);
    std::filesystem::permissions(dir_, std::filesystem::perms(0755));
  }
  SealedDir(const SealedDir&) = delete;
  SealedDir& operator=(const SealedDir&) = delete;
  bool sealed() const { return sealed_; }

 private:
  bool refusesNewFiles() const {
    std::string probe = (dir_ / ".probe").string();
    int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return true;
    close(fd);
    unlink(probe.c_str());
    return false;
  }

  bool setImmutable(bool on) const {
#ifdef FS_IOC_SETFLAGS
    int fd = open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return done;
#else
    (void)on;
    return false;
#endif
  }

  std::filesystem::path dir_;
  bool immutable_ = false;
  bool sealed_ = false;
};

// The writes that fit the limit or exceed it, run one by one on a file that
// must be written in place. Old content and the limit are chosen so that the
// fitting writes make the file longer, shorter and empty.
struct InPlaceCase {
  const char* name;
  const char* call;  // the write; TARGET stands for the quoted path
  bool fits;
  std::string expected;  // the content afterwards when it fits
};

const InPlaceCase kInPlaceCases[] = {
    {"text over the limit", "$_writefile$(TARGET (\"x\" * 200000))", false, ""},
    {"bytes over the limit", "$_writebinfile$(TARGET $_readbinfile$(\"big.bin\"))", false, ""},
    {"longer", "$_writefile$(TARGET (\"y\" * 60000))", true, std::string(60000, 'y')},
    {"shorter", "$_writefile$(TARGET \"short\")", true, "short"},
    {"bytes, shorter", "$_writebinfile$(TARGET $_readbinfile$(\"small.bin\"))", true,
     "\x01\x02\xff"},
    {"empty", "$_writefile$(TARGET \"\")", true, ""},
};

// Compares file contents without printing tens of kilobytes on a mismatch.
::testing::AssertionResult sameContent(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure()
         << "the file holds " << actual.size() << " bytes, " << expected.size()
         << " expected; first difference at " << at;
}

const std::string kOldContent = std::string(40000, 'o') + "\nend\n";

// Runs each case on `target` (the path as the script names it) after
// `reset` put the old content back, and checks the result with `check`,
// given the content the target must hold.
template <typename Reset, typename Check>
void runInPlaceCases(const robust::WorkDir& dir, const std::string& target, Reset reset,
                     Check check) {
  dir.write("big.bin", std::string(200000, '\xff'));
  dir.write("small.bin", "\x01\x02\xff");
  for (const InPlaceCase& c : kInPlaceCases) {
    SCOPED_TRACE(c.name);
    reset();
    std::string call = c.call;
    call.replace(call.find("TARGET"), 6, "\"" + target + "\"");
    dir.write("main.VORK", call + "\n$print$(\"written\")\n");
    robust::RunOptions options;
    options.fileSizeLimit = kLimit;
    robust::RunResult r = robust::runVork(dir, options);
    EXPECT_EQ(r.signal, 0);
    if (c.fits) {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.afterLoad(), "written\n");
      check(c.expected);
    } else {
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.err.rfind("error: _write", 0), 0u) << r.err;
      EXPECT_NE(r.err.find(": cannot write '" + target + "': " + std::strerror(EFBIG)),
                std::string::npos)
          << r.err;
      EXPECT_EQ(r.afterLoad(), "");
      check(kOldContent);
    }
  }
}

TEST(FailedWrite, InPlaceInADirectoryThatRefusesNewFiles) {
  robust::WorkDir dir;
  std::filesystem::create_directory(dir.path() / "sealed");
  dir.write("sealed/data", kOldContent);
  SealedDir seal(dir.path() / "sealed");
  if (!seal.sealed())
    GTEST_SKIP() << "the directory accepts new files even at mode 0555 and could not be made "
                    "immutable (root without CAP_LINUX_IMMUTABLE?); nothing was tested here";
  runInPlaceCases(
      dir, "sealed/data",
      // The directory refuses new files, not changes to this one.
      [&] { dir.write("sealed/data", kOldContent); },
      [&](const std::string& expected) {
        EXPECT_TRUE(sameContent(dir.read("sealed/data"), expected));
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path() / "sealed"))
          names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"data"});
      });
}

TEST(FailedWrite, InPlaceForAFileWithTwoHardLinks) {
  robust::WorkDir dir;
  dir.write("data", kOldContent);
  std::filesystem::create_hard_link(dir.path() / "data", dir.path() / "twin");
  struct stat before;
  ASSERT_EQ(stat((dir.path() / "data").c_str(), &before), 0);
  runInPlaceCases(
      dir, "data", [&] { dir.write("data", kOldContent); },
      [&](const std::string& expected) {
        EXPECT_TRUE(sameContent(dir.read("data"), expected));
        EXPECT_TRUE(sameContent(dir.read("twin"), expected));
        struct stat after;
        ASSERT_EQ(stat((dir.path() / "twin").c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_nlink, 2u);
        EXPECT_EQ(othersIn(dir, {"data", "twin", "main.VORK", "big.bin", "small.bin"}),
                  std::vector<std::string>{});
      });
}

}  // namespace
