// Every test starts with a log that has seen none of its lines: a warning an
// earlier test wrote is not folded away from the next one's.
#include <gtest/gtest.h>

#include "journal/journal.h"

namespace skryer::test {
namespace {

class FreshLogPerTest : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    if (Journal* journal = journal_instance()) journal->forget_repeats();
  }
};

[[maybe_unused]] const bool kFreshLogInstalled = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshLogPerTest);
  return true;
}();

}  // namespace
}  // namespace skryer::test
