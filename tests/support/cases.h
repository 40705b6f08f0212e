// The one convention for tables of cases: an array of structs whose first
// member is `name` (a label, or the input itself), each loop iteration opened with
// `SCOPED_TRACE(c.name)`, and parameterised suites named by CaseName, so a
// failure names its case.
//
//   for (const auto& c : cases) {
//     SCOPED_TRACE(c.name);
//     EXPECT_EQ(run(c.input), c.expected);
//   }
//   INSTANTIATE_TEST_SUITE_P(Cases, Suite, ::testing::ValuesIn(kCases), testsupport::CaseName{});
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace testsupport {

struct CaseName {
  template <class P>
  std::string operator()(const ::testing::TestParamInfo<P>& info) const {
    return info.param.name;
  }
};

}  // namespace testsupport
