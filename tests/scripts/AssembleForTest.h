// Assembly text to bytecode for the script tests and benchmarks: a text that does not
// assemble fails the test with the assembler's message and the source.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "writers/ScriptAssemblyText.h"

namespace scripts_test {

inline std::vector<uint8_t> Assemble(std::string_view source) {
  std::vector<uint8_t> code;
  std::string error;
  EXPECT_TRUE(content::AssembleScriptText(source, code, error)) << error << "\n" << source;
  return code;
}

}  // namespace scripts_test
