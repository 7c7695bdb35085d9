// splitter_fuzz.cpp - the splitter on arbitrary text: no crash, and every
// result keeps its shape (lines never empty, one line offset per line, offsets
// rising and within the text's line breaks). The same text is read by the
// finder of likely mistakes (what --check and the prompt's notes use), whose
// findings must lie within the text, and an unclosed group's report is made.
#include <algorithm>
#include <cstdlib>

#include "front/splitter.h"
#include "fuzz_support.h"
#include "syntax/mistakes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = vork::fuzz::asText(data, size);
  try {
    vork::LineList lines = vork::splitLines(text);
    int breaks = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    if (lines.lines.empty() || lines.lines.size() != lines.lineOffsets.size()) std::abort();
    for (std::size_t i = 0; i < lines.lineOffsets.size(); ++i) {
      if (lines.lineOffsets[i] < 0 || lines.lineOffsets[i] > breaks) std::abort();
      if (i > 0 && lines.lineOffsets[i] <= lines.lineOffsets[i - 1]) std::abort();
    }
  } catch (const vork::UnclosedGroup& e) {
    // Exactly one group is open at a time.
    if ((e.braces != 0) + (e.parens != 0) + (e.doubleQuote != 0) + (e.singleQuote != 0) != 1)
      std::abort();
    if (e.report().empty()) std::abort();
  }
  int breaks = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  for (const vork::Finding& f : vork::findMistakes(text, true)) {
    if (f.line < 0 || f.line > breaks || f.column < 0 ||
        static_cast<std::size_t>(f.column) > f.lineText.size() || f.message.empty())
      std::abort();
  }
  return 0;
}
