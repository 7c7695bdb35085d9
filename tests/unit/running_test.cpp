// running_test.cpp - where `also` looks for scripts.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "execution/executor.h"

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

}  // namespace
}  // namespace vork
