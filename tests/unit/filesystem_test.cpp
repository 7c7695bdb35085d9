// filesystem_test.cpp - the file-system builtins against a scratch directory:
// text and byte round trips, the failures that are reported (and the ones
// that are not), writes that fail without harming the old file, directory
// handling, and the current directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "builtins/handlers.h"
#include "builtins/registry.h"
#include "support/errors.h"
#include "values/value.h"

namespace vork {
namespace {

namespace fs = std::filesystem;
using namespace builtins;

Ref text(std::string s) {
  return Value::makeString(std::move(s));
}

// Calls a builtin with positional arguments arg0, arg1, ...
Ref call(BuiltinHandler handler, std::vector<Ref> argv = {}) {
  CallArgs args(handler, ScopeView{});
  for (std::size_t i = 0; i < argv.size(); ++i) args.bind("arg" + std::to_string(i), argv[i]);
  return handler(args);
}

// The message of the error the call raises ("" when it raises none).
std::string errorOf(BuiltinHandler handler, std::vector<Ref> argv) {
  try {
    call(handler, std::move(argv));
  } catch (const VorkError& e) {
    return e.what();
  }
  return "";
}

// Reads without the builtins, so a write is checked independently of readFile. A file that cannot
// be opened also yields "", which is why tests for absence use fs::exists instead.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is destroyed at the end of the statement, so the bytes are flushed and the
// file is closed before the next line of a test looks at it. An existing file is truncated first.
void putFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Directory order is unspecified, so the names are sorted before they are compared with a fixed
// list.
std::vector<std::string> sortedNames(const Ref& list) {
  std::vector<std::string> names;
  for (const Ref& item : list->list()) {
    EXPECT_EQ(item->type(), Type::String);
    names.push_back(item->text());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Every test runs inside a fresh scratch directory, which is the current
// directory while it runs.
class FileBuiltins : public ::testing::Test {
 protected:
  void SetUp() override {
    registerBuiltins();
    home_ = fs::current_path();
    // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/vork-fs-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    scratch_ = pattern;
    fs::current_path(scratch_);
  }
  // The order matters: the process leaves the scratch directory before deleting it, and the
  // owner's rights come back first because WritesHonourPermissions takes away write access,
  // without which an ordinary user could not delete the entries. The error_code overloads keep a
  // failed cleanup from throwing.
  void TearDown() override {
    fs::current_path(home_);
    std::error_code ec;
    fs::permissions(scratch_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(scratch_, ec);
  }

  fs::path home_;
  fs::path scratch_;
};

TEST_F(FileBuiltins, TextRoundTripDropsOnlyTheLastLineEnd) {
  // Entries holding zero bytes carry an explicit length, since a plain literal would end at the
  // first zero. In the five-byte entry the newline is followed by a zero, so it is not the last
  // byte and nothing is dropped; in the two-byte entry the newline is last and one zero byte
  // remains.
  const struct {
    std::string written, readBack;
  } cases[] = {
      {"one\ntwo", "one\ntwo"},
      {"one\ntwo\n", "one\ntwo"},
      {"a\n\n\nb\n\n", "a\n\n\nb\n"},  // inner empty lines stay, one trailing one goes
      {"\n", ""},
      {"", ""},
      {std::string("x\0y\n\0", 5), std::string("x\0y\n\0", 5)},
      {std::string("\0\n", 2), std::string("\0", 1)},
  };
  // Every case rewrites the same file, so old content must not show through: the seven bytes of
  // the third case are followed by the single byte of the fourth, and a write that did not shorten
  // the file would leave a tail.
  for (const auto& c : cases) {
    call(writeFile, {text("t.txt"), text(c.written)});
    EXPECT_EQ(fileBytes("t.txt"), c.written) << "the file holds exactly what was written";
    Ref back = call(readFile, {text("t.txt")});
    EXPECT_EQ(back->type(), Type::String);
    EXPECT_EQ(back->text(), c.readBack);
  }
}

TEST_F(FileBuiltins, WriteFileUsesTheTextFormOfItsContent) {
  call(writeFile, {text("n.txt"), Value::makeInteger(-42)});
  EXPECT_EQ(fileBytes("n.txt"), "-42");
}

TEST_F(FileBuiltins, ReadFileOfWhatCannotBeReadIsEmpty) {
  fs::create_directory("dir");
  // An absent name, a directory, an empty path and an absent parent all give "" with no error.
  // This differs on purpose from readBinFile, which raises an error for a missing file or a
  // directory.
  for (const char* path : {"missing.txt", "dir", "", "nodir/x.txt"})
    EXPECT_EQ(call(readFile, {text(path)})->text(), "") << path;
}

TEST_F(FileBuiltins, BinaryRoundTripPassesEveryByte) {
  // The data ends in a newline because the binary pair must keep it, where readFile would drop it.
  // The length of 5 is needed because the first byte is zero.
  const std::string data("\0\xff\n\r\n", 5);
  call(writeBinFile, {text("b.bin"), Value::makeBytes(data)});
  EXPECT_EQ(fileBytes("b.bin"), data);
  Ref back = call(readBinFile, {text("b.bin")});
  EXPECT_EQ(back->type(), Type::Bytes);
  EXPECT_EQ(back->bytes(), data);

  // Seeding the file with putFile tests the reader alone, so matching mistakes in writeBinFile and
  // readBinFile cannot cancel out.
  putFile("three.bin", std::string("\0\xff\n", 3));
  EXPECT_EQ(call(readBinFile, {text("three.bin")})->bytes(), std::string("\0\xff\n", 3));
}

TEST_F(FileBuiltins, ReadBinFileOfAnEmptyFileIsEmptyBytes) {
  putFile("empty.bin", "");
  Ref back = call(readBinFile, {text("empty.bin")});
  EXPECT_EQ(back->type(), Type::Bytes);
  EXPECT_EQ(back->bytes(), "");
}

TEST_F(FileBuiltins, ReadBinFileOfMissingPathOrDirectoryIsAnError) {
  fs::create_directory("dir");
  EXPECT_EQ(errorOf(readBinFile, {text("missing.bin")}),
            "_readbinfile: cannot read 'missing.bin': No such file or directory");
  EXPECT_EQ(errorOf(readBinFile, {text("dir")}), "_readbinfile: cannot read 'dir': Is a directory");
}

TEST_F(FileBuiltins, FailedWritesAreReportedAndLeaveNothingBehind) {
  fs::create_directory("dir");
  putFile("dir/keep", "kept");
  EXPECT_EQ(errorOf(writeFile, {text("nodir/f.txt"), text("x")}),
            "_writefile: cannot write 'nodir/f.txt': No such file or directory");
  EXPECT_EQ(errorOf(writeBinFile, {text("dir"), Value::makeBytes("x")}),
            "_writebinfile: cannot write 'dir': Is a directory");
  EXPECT_EQ(errorOf(writeFile, {text("dir/"), text("x")}),
            "_writefile: cannot write 'dir/': Is a directory");
  EXPECT_FALSE(fs::exists("nodir"));
  EXPECT_TRUE(fs::is_directory("dir"));
  EXPECT_EQ(fileBytes("dir/keep"), "kept");
  // The listing is taken with the standard library and not with listDir, and covers only the top
  // level, where a leftover from any of the three failed writes to these paths would show up
  // beside "dir".
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(".")) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, std::vector<std::string>{"dir"}) << "no temporary file may stay";
}

// A write that runs into the file size limit fails halfway. It must be
// reported, and the old content must survive untouched. Run in a child, since
// the limit applies to the whole process.
TEST_F(FileBuiltins, WriteCutShortKeepsTheOldFile) {
  putFile("data.txt", "old content");
  pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // The limit of 100 bytes lies far below the 5000 being written. Crossing it also raises
    // SIGXFSZ, whose default action kills the process, so the error text can only be seen if that
    // signal does not end the child; the parent checks this with WIFEXITED.
    rlimit limit{100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string message = errorOf(writeFile, {text("data.txt"), text(std::string(5000, 'n'))});
    // _exit skips the rest of the test run in the child. Returning normally would run TearDown
    // there and delete the scratch directory the parent still has to inspect.
    _exit(message == "_writefile: cannot write 'data.txt': File too large" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child was killed (signal " << WTERMSIG(status) << ")";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write was not reported as expected";
  EXPECT_EQ(fileBytes("data.txt"), "old content");
  EXPECT_EQ(sortedNames(call(listDir, {text(".")})), std::vector<std::string>{"data.txt"});
}

// Permissions are the system's to enforce: a read-only file is not replaced
// just because its directory would allow it, and a writable file in a locked
// directory is still written. Run in a child, which drops root if it has it.
TEST_F(FileBuiltins, WritesHonourPermissions) {
  putFile("ro.txt", "read only");
  putFile("open.txt", "old");
  fs::create_directory("w");
  putFile("w/ro.txt", "read only");
  // Everyone may create and replace entries in "w", so the read-only mode of w/ro.txt is the only
  // thing that can make the write to it fail.
  fs::permissions("w", fs::perms::all);
  fs::permissions("w/ro.txt",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions("ro.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions("open.txt", fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec &
                                  ~fs::perms::others_exec);
  // This comes after the files are created, because the directory loses its write bit here. Read
  // and search rights for others are added too, since mkdtemp makes the directory private and a
  // child that has dropped root must still reach the files in it.
  fs::permissions(scratch_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // Root bypasses permission checks, so the test would prove nothing as root. The group is
    // changed first because after setuid the process no longer has the right to change it. Exit
    // code 2 makes the parent's status check fail.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    // Each write adds one line, empty when it succeeded, so the parent can tell the four results
    // apart by position: three refusals, then a blank line for open.txt.
    std::string lines = errorOf(writeFile, {text("ro.txt"), text("x")}) + "\n" +
                        errorOf(writeFile, {text("w/ro.txt"), text("x")}) + "\n" +
                        errorOf(writeFile, {text("new.txt"), text("x")}) + "\n" +
                        errorOf(writeFile, {text("open.txt"), text("new")}) + "\n";
    (void)!write(report[1], lines.data(), lines.size());
    _exit(0);
  }
  // The parent must close its own copy of the write end, or read would never report end of file
  // and the loop below would hang. Draining the pipe before waitpid also means the child cannot
  // block on a full pipe while the parent waits for it.
  close(report[1]);
  std::string got;
  char chunk[512];
  for (ssize_t n; (n = read(report[0], chunk, sizeof chunk)) > 0;) got.append(chunk, n);
  close(report[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(got,
            "_writefile: cannot write 'ro.txt': Permission denied\n"
            "_writefile: cannot write 'w/ro.txt': Permission denied\n"
            "_writefile: cannot write 'new.txt': Permission denied\n"
            "\n");
  EXPECT_EQ(fileBytes("ro.txt"), "read only");
  EXPECT_EQ(fileBytes("w/ro.txt"), "read only");
  EXPECT_EQ(fileBytes("open.txt"), "new");
  EXPECT_FALSE(fs::exists("new.txt"));
}

TEST_F(FileBuiltins, RewriteKeepsPermissionsAndWritesThroughLinks) {
  putFile("real.txt", "old");
  fs::permissions("real.txt",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink("real.txt", "link.txt");
  call(writeFile, {text("link.txt"), text("new")});
  // Replacing the path by a new file would turn link.txt into a regular file and leave real.txt
  // with "old"; these two checks catch that.
  EXPECT_TRUE(fs::is_symlink("link.txt"));
  EXPECT_EQ(fileBytes("real.txt"), "new");
  EXPECT_EQ(fs::status("real.txt").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // A file with a second hard link is written in place, so both names see it.
  fs::create_hard_link("real.txt", "twin.txt");
  // If the writer swapped in a new file here, real.txt would get a new inode and twin.txt would
  // still read "new".
  call(writeFile, {text("real.txt"), text("both")});
  EXPECT_EQ(fileBytes("twin.txt"), "both");
}

TEST_F(FileBuiltins, MakeDirCreatesOneLevel) {
  call(makeDir, {text("d")});
  call(makeDir, {text("d")});  // existing: nothing happens
  EXPECT_TRUE(fs::is_directory("d"));
  EXPECT_EQ(errorOf(makeDir, {text("a/b")}),
            "_mkdir: cannot create directory 'a/b': No such file or directory");
  // An existing directory is accepted silently, but an existing regular file of that name is an
  // error.
  putFile("f", "");
  EXPECT_EQ(errorOf(makeDir, {text("f")}), "_mkdir: cannot create directory 'f': File exists");
}

TEST_F(FileBuiltins, ListDirGivesBareNames) {
  fs::create_directory("d");
  EXPECT_EQ(call(listDir, {text("d")})->type(), Type::List);
  EXPECT_TRUE(call(listDir, {text("d")})->list().empty());
  putFile("d/f.txt", "");
  fs::create_directory("d/sub");
  // The nested file must not appear in the result, which shows that the listing does not descend
  // into "sub".
  putFile("d/sub/deep", "");
  EXPECT_EQ(sortedNames(call(listDir, {text("d")})), (std::vector<std::string>{"f.txt", "sub"}));
  EXPECT_EQ(errorOf(listDir, {text("x")}), "_listdir: cannot list 'x': No such file or directory");
  EXPECT_EQ(errorOf(listDir, {text("d/f.txt")}),
            "_listdir: cannot list 'd/f.txt': Not a directory");
}

TEST_F(FileBuiltins, RemoveTakesTreesButNeverFollowsLinks) {
  fs::create_directories("outside");
  putFile("outside/precious", "p");
  fs::create_directories("tree/a/b");
  putFile("tree/a/b/f", "x");
  putFile("tree/top", "y");
  fs::create_directory_symlink("../outside", "tree/a/link");
  call(remove, {text("tree")});
  // symlink_status looks at the entry itself, so even a leftover link with no target would count
  // as existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status("tree")));
  EXPECT_EQ(fileBytes("outside/precious"), "p");
  call(remove, {text("tree")});  // gone already: nothing happens

  putFile("single", "");
  fs::create_symlink("outside", "dirlink");
  call(remove, {text("single")});
  // Only the link goes; the directory it points to keeps its content, as the check on
  // outside/precious below shows.
  call(remove, {text("dirlink")});
  EXPECT_FALSE(fs::exists(fs::symlink_status("single")));
  EXPECT_FALSE(fs::exists(fs::symlink_status("dirlink")));
  EXPECT_TRUE(fs::exists("outside/precious"));

  // The refusal depends on the last component and not on the exact spelling: "outside/.." ends in
  // "..", "outside/./" still counts as "." despite its trailing slash, and "//" counts as the
  // root.
  for (const char* path : {".", "outside/..", "outside/./", "/", "//"})
    EXPECT_EQ(errorOf(remove, {text(path)}), "_rm: cannot remove '" + std::string(path) +
                                                 "': refusing to remove '.', '..' or '/'");
  EXPECT_TRUE(fs::exists("outside/precious"));
}

TEST_F(FileBuiltins, ExistsAndIsDirFollowLinks) {
  putFile("file", "");
  fs::create_directory("dir");
  fs::create_symlink("dir", "dirlink");
  fs::create_symlink("nowhere", "dangling");
  fs::create_symlink("loop2", "loop1");
  fs::create_symlink("loop1", "loop2");
  // A link counts as what it points to, so "dangling" gives 0 although the link itself is there. A
  // path that goes through a regular file, "file/under", is plainly absent and not an error; only
  // the link loop below is reported as one.
  const struct {
    const char* path;
    int exists, isDir;
  } cases[] = {
      {"file", 1, 0},    {"dir", 1, 1},        {"dirlink", 1, 1}, {"dangling", 0, 0},
      {"missing", 0, 0}, {"file/under", 0, 0}, {"", 0, 0},
  };
  for (const auto& c : cases) {
    Ref e = call(exists, {text(c.path)});
    Ref d = call(isDir, {text(c.path)});
    EXPECT_EQ(e->type(), Type::Integer);
    EXPECT_EQ(e->integer(), c.exists) << c.path;
    EXPECT_EQ(d->integer(), c.isDir) << c.path;
  }
  EXPECT_EQ(errorOf(exists, {text("loop1")}),
            "_exists: cannot check 'loop1': Too many levels of symbolic links");
}

TEST_F(FileBuiltins, ChangeDirMovesEveryRelativePath) {
  fs::create_directory("sub");
  putFile("only-here", "");
  call(changeDir, {text("sub")});
  std::string where = call(whereAmI)->text();
  // The expected path is made canonical because the temporary directory may itself be reached
  // through a link, while the reported directory is the resolved one. scratch_ is absolute, so it
  // stays valid after the change of directory.
  EXPECT_EQ(where, fs::canonical(scratch_ / "sub").string());
  EXPECT_EQ(call(exists, {text("only-here")})->integer(), 0);
  EXPECT_EQ(call(exists, {text("../only-here")})->integer(), 1);
  call(changeDir, {text("..")});
  EXPECT_EQ(call(whereAmI)->text(), fs::canonical(scratch_).string());

  EXPECT_EQ(errorOf(changeDir, {text("missing")}),
            "_cd: cannot change to 'missing': No such file or directory");
  EXPECT_EQ(errorOf(changeDir, {text("only-here")}),
            "_cd: cannot change to 'only-here': Not a directory");
}

TEST_F(FileBuiltins, WhereAmIInARemovedDirectoryIsAnError) {
  fs::create_directory("gone");
  call(changeDir, {text("gone")});
  // The directory is removed by its absolute path while it is still the current one; the process
  // stays in it, but it no longer has a name to report. TearDown gets out again through the
  // absolute home_.
  ASSERT_EQ(rmdir((scratch_ / "gone").c_str()), 0);
  EXPECT_EQ(errorOf(whereAmI, {}),
            "_whereami: cannot get the current directory: No such file or directory");
}

TEST_F(FileBuiltins, PathsWithZeroBytesAreRefused) {
  // A path cut off at its zero byte would name this existing file, so without the check the calls
  // would act on "a": remove would delete it and writeFile would overwrite it. The content check
  // at the end shows that neither happened.
  putFile("a", "content");
  std::string bad("a\0b", 3);
  // Only part of the message is searched for because each builtin puts its own name in front. The
  // quoted path stops before the zero byte and shows "..." for the rest.
  for (BuiltinHandler h : {readFile, readBinFile, exists, remove, makeDir, listDir, changeDir})
    EXPECT_NE(errorOf(h, {text(bad)}).find("cannot use path 'a...': it contains a zero byte"),
              std::string::npos);
  EXPECT_NE(errorOf(writeFile, {text(bad), text("x")}), "");
  EXPECT_EQ(fileBytes("a"), "content");
}

}  // namespace
}  // namespace vork
