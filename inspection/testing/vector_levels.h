#pragma once

// Names each run of a suite parameterised over the vector levels this
// processor has after its level:
//   INSTANTIATE_TEST_SUITE_P(EveryLevel, Suite, testing::ValuesIn(pem::supportedVectorLevels()),
//                            vectorLevelTestName);

#include <gtest/gtest.h>

#include <string>

#include "inspection/pem/vector_level.h"

inline std::string vectorLevelTestName(const testing::TestParamInfo<pem::VectorLevel>& info) {
  return std::string(pem::vectorLevelName(info.param));
}
