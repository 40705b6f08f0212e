/*
 * diag routes each line with its level to the current sink; set_sink returns the previous sink,
 * and a Capture collects warnings and debug lines while it lives and then gives the old sink back.
 */
#include "runtime/log.h"

#include <gtest/gtest.h>

namespace {

TEST(Log, CaptureCollectsLinesAndRestoresThePreviousSink) {
  std::vector<std::string> outer;
  // Keeping the sink that was replaced lets the last line restore it, so other tests are
  // unaffected.
  auto previous = diag::set_sink([&](diag::Level, std::string_view l) { outer.emplace_back(l); });
  {
    diag::Capture cap;
    diag::warn("persist settings: No space left on device");
    diag::debug("detail");
    EXPECT_EQ(cap.warnings(), std::vector<std::string>{"persist settings: No space left on device"});
    EXPECT_EQ(cap.debugs(), std::vector<std::string>{"detail"});
    EXPECT_TRUE(cap.has_warning_starting_with("persist settings: "));
    EXPECT_FALSE(cap.has_warning_starting_with("poll: "));
  }
  diag::warn("after");
  // Only "after" reached the outer sink, so the captured lines never got through to it.
  EXPECT_EQ(outer, std::vector<std::string>{"after"});
  diag::set_sink(std::move(previous));
}

TEST(Log, InvalidUtf8IsReplacedBeforeItIsWritten) {
  diag::Capture cap;
  // The expected "\xEF\xBF\xBD" is the replacement character standing where the 0xFF byte was.
  diag::warn(std::string("bad \xff byte"));
  EXPECT_EQ(cap.warnings(), std::vector<std::string>{"bad \xEF\xBF\xBD byte"});
}

}  // namespace
