// limits_test.cpp - big inputs are handled or reported as errors, never a
// crash: a 10 MB string and a 10 MB line, a list of a million elements, deep
// nesting of blocks and parentheses, a list nested 100,000 deep, and runaway
// recursion. The measured limits are noted in LIMITS.md beside this file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run_vork.h"

namespace {

using robust::runScript;

constexpr std::size_t kTenMegabytes = 10'000'000;

TEST(Limits, TenMegabyteStringLiteralAndLine) {
  std::string text(kTenMegabytes, 'a');
  robust::RunResult r =
      runScript("x = \"" + text + "\"\n$print$($size$(x))\ny = (x + x)\n$print$($size$(y))\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.afterLoad(), "10000000\n20000000\n");

  // Ten million separators: one line of ten million empty tokens.
  r = runScript("x = 7" + std::string(kTenMegabytes, ' ') + "\n$print$(x)\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.afterLoad(), "7\n");
}

TEST(Limits, ListOfAMillionElements) {
  std::string text = "(";
  for (int i = 0; i < 1'000'000; ++i) text += std::to_string(i % 1000) + " ";
  text.back() = ')';
  robust::WorkDir dir;
  dir.write("big.txt", text);
  dir.write("main.VORK",
            "l = $decodelist$($_readfile$(\"big.txt\"))\n"
            "$print$($size$(l))\n"
            "index l 999999 last\n"
            "$print$(last)\n"
            "$print$(($size$($encodelist$(l)) == $size$($_readfile$(\"big.txt\"))))\n"
            "remove l 0\n"
            "$print$($size$(l))\n");
  robust::RunResult r = robust::runVork(dir);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.afterLoad(), "1000000\n999\n1\n999999\n");
}

// `depth` compare blocks, one inside the other, around a print.
robust::RunResult runNestedBlocks(int depth) {
  std::string blocks;
  for (int i = 0; i < depth; ++i) blocks += "compare 1 {\n";
  blocks += "$print$(\"deep\")\n";
  for (int i = 0; i < depth; ++i) blocks += "}\n";
  return runScript(blocks);
}

// Each block is split from the text it stands in, so nesting costs time and
// memory in proportion to the text, not to its square (10,000 levels ran for
// seconds in most of a gigabyte when every level copied and split its body).
TEST(Limits, TenThousandNestedBlocks) {
  // The sanitizer build's depth limit is 10,000 levels in all.
  robust::RunResult r = runNestedBlocks(robust::addressSanitizerBuild() ? 9000 : 10000);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.afterLoad(), "deep\n");
}

// Parentheses likewise: each level is compiled in place from the one text
// (every level once copied and split the text inside it: 10,000 levels took
// 0.8 s and 137 MB, 50,000 levels 2.6 GB).
TEST(Limits, TenThousandNestedParentheses) {
  const int depth = robust::addressSanitizerBuild() ? 9000 : 10000;
  robust::RunResult r = runScript("x = " + std::string(depth, '(') + "1" + std::string(depth, ')') +
                                  "\n$print$(x)\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.afterLoad(), "1\n");
}

TEST(Limits, DeepNestingOfBlocksAndParentheses) {
  constexpr int kDepth = 2000;
  robust::RunResult r = runNestedBlocks(kDepth);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.afterLoad(), "deep\n");

  r = runScript("x = " + std::string(kDepth, '(') + "1" + std::string(kDepth, ')') +
                "\n$print$(x)\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.afterLoad(), "1\n");
}

// f(n) calls itself n levels deep.
const std::string countdown =
    "f = {\n    compare (arg0 > 0) {\n        end $f$((arg0 - 1))\n    }\n    end 0\n}\n";

TEST(Limits, RunawayRecursionIsAnErrorAndThousandsOfCallsWork) {
  robust::RunResult r = runScript(countdown + "$print$($f$(3000))\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.afterLoad(), "0\n");

  r = runScript(countdown + "$print$($f$(1000000))\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err.rfind("error: recursion too deep", 0), 0u) << r.err;
  EXPECT_EQ(r.signal, 0);

  // Recursion through parenthesised expressions and blocks in expressions.
  r = runScript("g = {\n    end ((1 + $g))\n}\n$print$($g)\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err.rfind("error: recursion too deep", 0), 0u) << r.err;
}

// Under an address-space limit (ulimit -v 2000000) the large interpreter stack
// cannot be reserved and a smaller one is used: deep code must still succeed
// or end with an error report, never with a signal.
TEST(Limits, DeepCodeUnderAnAddressSpaceLimitEndsCleanly) {
  if (!robust::addressSpaceLimitsApply())
    GTEST_SKIP() << "AddressSanitizer build: no address-space limit can be set";
  constexpr int kDepth = 10000;
  std::string blocks;
  for (int i = 0; i < kDepth; ++i) blocks += "compare 1 {\n";
  blocks += "$print$(\"deep\")\n";
  for (int i = 0; i < kDepth; ++i) blocks += "}\n";
  std::string classText;
  for (int i = 0; i < kDepth; ++i) classText += "C((a ";
  classText += "1";
  for (int i = 0; i < kDepth; ++i) classText += "))";
  struct Case {
    const char* what;
    std::string script;
    std::string classText;  // written to deep.txt
  };
  const Case cases[] = {
      {"20 000 nested calls", countdown + "$print$($f$(20000))\n", ""},
      {"runaway recursion", "g = {\n    end ((1 + $g))\n}\n$print$($g)\n", ""},
      {"10 000 nested compare blocks", blocks, ""},
      {"a class text 10 000 deep",
       "c = $reconstructclass$($_readfile$(\"deep.txt\"))\n$print$(\"read\")\n", classText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    robust::WorkDir dir;
    dir.write("main.VORK", c.script);
    dir.write("deep.txt", c.classText);
    robust::RunOptions options;
    options.addressSpaceLimit = 2'000'000L * 1024;
    robust::RunResult r = robust::runVork(dir, options);
    EXPECT_EQ(r.signal, 0);
    EXPECT_FALSE(r.timedOut);
    if (r.exitCode != 0) {
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.err.rfind("error: ", 0), 0u) << r.err;
    }
  }
}

// A file larger than the largest string is refused before it is read (a
// sparse file: no disk space or memory is used). The address-space limit
// makes an unbounded read fail quickly too, but with another message.
TEST(Limits, FilesLargerThanTheLargestStringAreRefused) {
  robust::WorkDir dir;
  dir.write("huge.dat", "");
  std::filesystem::resize_file(dir.path() / "huge.dat", (std::uintmax_t(1) << 31) + 1);
  for (const char* builtin : {"_readfile", "_readbinfile"}) {
    SCOPED_TRACE(builtin);
    dir.write("main.VORK", std::string("x = $") + builtin + "$(\"huge.dat\")\n");
    robust::RunOptions options;
    options.addressSpaceLimit = 1'000'000L * 1024;
    robust::RunResult r = robust::runVork(dir, options);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.rfind(std::string("error: ") + builtin +
                              ": cannot read 'huge.dat': it holds more than 2147483648 bytes",
                          0),
              0u)
        << r.err;
  }
}

// A list nested 100,000 deep is written (display form, list text form) and
// compared as a whole, on any stack; once this took 5.5 s (quadratic) and a
// self-holding list crashed the writer.
TEST(Limits, HundredThousandLevelListIsWrittenAndCompared) {
  robust::RunResult r = runScript(
      "list l\n"
      "i = 0\n"
      "until (i < 100000) {\n"
      "    list n\n"
      "    add n l\n"
      "    l = n\n"
      "    i += 1\n"
      "}\n"
      "$print$($size$($encodelist$(l)))\n"
      "$print$($_USEDMEMORY$(l))\n"
      "index l 0 inner\n"
      "$print$((l == l))\n"
      "$print$((l == inner))\n"
      "add l l\n"
      "$print$($size$($str$(l)))\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.afterLoad(), "200002\n200002\n1\n0\n400006\n");
}

}  // namespace
