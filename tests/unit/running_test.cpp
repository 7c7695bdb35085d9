// running_test.cpp - where `also` looks for scripts, and how deep code
// ends on a thread that noted nothing of its stack.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <thread>
#include <vector>

#include "builtins/registry.h"
#include "execution/executor.h"
#include "support/errors.h"

namespace vork {
namespace {

TEST(ScriptSearch, LibThenHereThenVorkPathThenTheInstalledLibrary) {
  const std::string installed = std::string(VORK_INSTALLED_LIBRARY) + "/";
  ASSERT_EQ(installedLibraryFolder(), VORK_INSTALLED_LIBRARY);
  const struct {
    const char* vorkPath;  // nullptr: not set
    std::vector<std::string> folders;
  } cases[] = {
      {nullptr, {"lib/", "", installed}},
      {"", {"lib/", "", installed}},
      {"/a:b/", {"lib/", "", "/a/", "b/", installed}},
      {"::/a::", {"lib/", "", "/a/", installed}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vorkPath ? c.vorkPath : "(unset)");
    if (c.vorkPath)
      setenv("VORK_PATH", c.vorkPath, 1);
    else
      unsetenv("VORK_PATH");
    EXPECT_EQ(scriptFolders(), c.folders);
  }
  unsetenv("VORK_PATH");
}

// What a runaway recursion run on the calling thread ends with.
std::string runawayRecursion() {
  registerBuiltins();
  Scope global;
  try {
    runText("f = {\n  end (1 + $f)\n}\nx = $f\n", &global, &global, "");
  } catch (const VorkError& e) {
    return e.what();
  }
  return "no error";
}

// The interpreter notes its stack before it runs; code run on a thread that
// did not (these tests' own, or one started later) is guarded all the same:
// its first nested level notes the bounds.
TEST(DepthGuard, StopsRunawayRecursionOnAThreadThatNotedNoStack) {
#ifdef VORK_ADDRESS_SANITIZER
  GTEST_SKIP() << "AddressSanitizer build: levels are counted, to a depth a thread's "
                  "default stack does not hold";
#endif
  EXPECT_EQ(runawayRecursion().rfind("recursion too deep", 0), 0u);
  std::string onThread;
  std::thread([&] { onThread = runawayRecursion(); }).join();
  EXPECT_EQ(onThread.rfind("recursion too deep", 0), 0u) << onThread;
}

}  // namespace
}  // namespace vork
