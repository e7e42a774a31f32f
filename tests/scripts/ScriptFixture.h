// Runs scripts written as assembly text on a machine over the stand-in world; a failing
// check shows the script's disassembly.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "AssembleForTest.h"
#include "StandInWorld.h"
#include "sim/ScriptMachine.h"
#include "writers/ScriptBytecodeWriter.h"
#include "writers/ScriptDisassembler.h"

namespace scripts_test {

class ScriptFixture : public ::testing::Test {
 protected:
  static constexpr int32_t kLimit = 1000;

  // Two players: the world object is 5; unit 20 is owned by player 1.
  ScriptFixture() { UseMachine(kLimit, false); }

  void UseMachine(int32_t limit, bool aiDebugging) {
    machine_ = std::make_unique<sim::ScriptMachine>(world, limit, aiDebugging);
  }
  sim::ScriptMachine& Machine() { return *machine_; }
  sim::ScriptRegisters& Registers() { return machine_->Registers(); }
  int32_t R(uint16_t r) { return machine_->Registers().Int(r); }
  float F(uint16_t r) { return machine_->Registers().Float(r); }

  static sim::ScriptContext Unit(uint8_t owner = 1) { return sim::ScriptContext{20, owner, 7}; }
  static sim::ScriptContext Global() { return sim::ScriptContext{5, sim::ScriptContext::kNobody, 7}; }

  // Runs the script; the disassembly is kept for failure messages.
  void Run(std::string_view source, sim::ScriptContext context = Global()) {
    code_ = Assemble(source);
    disassembly_ = content::DisassembleScript(code_);
    machine_->Run(context, code_);
  }
  void RunBytes(std::vector<uint8_t> code, sim::ScriptContext context = Global()) {
    code_ = std::move(code);
    disassembly_ = content::DisassembleScript(code_);
    machine_->Run(context, code_);
  }
  std::string Shown() const { return "script:\n" + disassembly_; }

  StandInWorld world;
  std::vector<uint8_t> code_;
  std::string disassembly_;

 private:
  std::unique_ptr<sim::ScriptMachine> machine_;
};

inline std::string ErrorText(sim::ScriptError e) { return std::string(sim::ScriptErrorMessage(static_cast<int32_t>(e))); }

}  // namespace scripts_test
