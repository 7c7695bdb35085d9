// collect_cycles_at_exit.cpp - linked into the test programs that run the
// interpreter in-process. Cycles of records are freed by the cycle collector,
// not when their last outside reference goes; the leak checker of the
// sanitizer build looks when the process ends, so whatever the tests left in
// unreachable cycles is collected first.
#include <gtest/gtest.h>

#include "values/value.h"

namespace {

class CollectCyclesAtExit : public ::testing::Environment {
 public:
  void TearDown() override { vork::collectCycles(); }
};

[[maybe_unused]] ::testing::Environment* const collectAtExit =
    ::testing::AddGlobalTestEnvironment(new CollectCyclesAtExit);

}  // namespace
