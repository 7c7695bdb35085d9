// files.h - file operations of the file-system builtins that the host's
// library restore (host/library.h) uses as well, as plain functions that
// give an errno instead of raising an error.
#pragma once

#include <string>
#include <string_view>

namespace vork {

// Removes a file or a whole directory tree, children first; symbolic links
// are removed themselves, never followed. Gives 0 (also when nothing is
// there), or the errno of the removal that failed with `failedAt` set to the
// path it failed on.
int removePathTree(const std::string& path, std::string& failedAt);

// Creates the file `path`, which must not exist yet, with `data` as its
// content. Gives 0 or an errno; a file that could not be written whole is
// removed again.
int writeNewFile(const std::string& path, std::string_view data);

}  // namespace vork
