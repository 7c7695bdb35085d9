// failed_write_test.cpp - a write that fails midway leaves the old file as it
// was: _writefile and _writebinfile write a temporary file and rename it over
// the target. The failure is made real with a file size limit (RLIMIT_FSIZE)
// on the interpreter's process, which stops the write after the first bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

}  // namespace
