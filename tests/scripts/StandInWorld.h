// A small world for the script machine's tests, fuzz target and benchmark: it answers
// every query with a value made from its operands, keeps what the scripts print, say and
// report, and offers a fixed candidate list to the searches.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/ScriptMachine.h"

namespace scripts_test {

class StandInWorld : public sim::ScriptWorld {
 public:
  uint32_t players = 2;
  bool watched = false;
  // Configuration keys in store order.
  std::vector<std::pair<std::string, std::string>> configuration;
  std::vector<uint32_t> candidates = {10, 11, 12};
  std::map<uint32_t, std::vector<uint32_t>> candidatesByUnit;  // overrides `candidates`
  int32_t searchStart = 1;       // BeginSearch's answer (error, 0 inactive, 1 ready)
  int32_t extendedResult = 1;    // Extended's cost (or stop / error) for every sub-code
  int32_t customActionResult = 1;
  int32_t bestMoveResult = 15;
  bool keepText = true;          // the fuzz target and benchmark keep nothing

  std::vector<std::string> errors, printed, said, started;
  std::vector<uint32_t> flushed;
  std::vector<std::pair<int32_t, int32_t>> extendedCalls;  // (sub-code, value)
  std::vector<bool> extendedHadDestination;
  std::vector<sim::ScriptBestMove> bestMoves;
  int runsBegun = 0;

  void Clear() {
    errors.clear();
    printed.clear();
    said.clear();
    started.clear();
    flushed.clear();
    extendedCalls.clear();
    extendedHadDestination.clear();
    bestMoves.clear();
  }

  uint32_t PlayerCount(const sim::ScriptMachine&) const override { return players; }
  void BeginRun(sim::ScriptMachine&) override { ++runsBegun; }
  bool IsWatchedByOwner(const sim::ScriptMachine&) const override { return watched; }

  void AppendErrorText(sim::ScriptMachine&, std::string_view message) override { Keep(errors, message); }
  void Print(sim::ScriptMachine&, std::string_view text) override { Keep(printed, text); }
  void Say(sim::ScriptMachine&, std::string_view text) override { Keep(said, text); }
  void StartText(sim::ScriptMachine&, std::string_view text) override { Keep(started, text); }
  void FlushText(sim::ScriptMachine&, uint32_t player) override {
    if (keepText) flushed.push_back(player);
  }

  std::optional<std::string_view> ConfigurationValue(std::string_view key, bool matchPrefix) const override {
    for (const auto& [name, value] : configuration) {
      if (matchPrefix ? std::string_view(name).starts_with(key) : name == key) return value;
    }
    return std::nullopt;
  }

  // Unit data: value = object x 100 + query; a player number asks for error 4 from the
  // float form, as the world does.
  int32_t UnitClassValue(sim::ScriptMachine&, uint32_t object, uint8_t query, int32_t& value) override {
    value = static_cast<int32_t>(object * 100 + query);
    return 2;
  }
  int32_t UnitClassFloat(sim::ScriptMachine&, uint32_t object, uint8_t query, float& value) override {
    if (object < players) return sim::Fail(sim::ScriptError::PlayersUnitData);
    value = static_cast<float>(object) + static_cast<float>(query) / 100.0f;
    return 2;
  }
  int32_t Query(sim::ScriptMachine&, uint32_t object, uint8_t query, int32_t& value) override {
    value = static_cast<int32_t>(object * 100 + query);
    return 1;
  }
  int32_t ClassValue(sim::ScriptMachine&, int32_t objectClass, uint8_t query, int32_t& value) override {
    value = static_cast<int32_t>(static_cast<uint32_t>(objectClass) * 100u + query);
    return 2;
  }
  int32_t ClassFloat(sim::ScriptMachine&, int32_t objectClass, uint8_t query, float& value) override {
    value = static_cast<float>(objectClass) + static_cast<float>(query) / 100.0f;
    return 1;
  }
  int32_t DistanceSquared(sim::ScriptMachine&, uint8_t opcode, uint32_t a, uint32_t b, int32_t& value) override {
    value = static_cast<int32_t>(opcode * 1000u + a - b);
    return 2;
  }

  int32_t BeginSearch(sim::ScriptMachine&, uint32_t unit, std::vector<uint32_t>& list) override {
    const auto own = candidatesByUnit.find(unit);
    const std::vector<uint32_t>& from = own != candidatesByUnit.end() ? own->second : candidates;
    if (searchStart == 1) list.insert(list.end(), from.begin(), from.end());
    return searchStart;
  }
  int32_t BestMove(sim::ScriptMachine& machine, const sim::ScriptBestMove& request, int32_t& result) override {
    if (keepText) bestMoves.push_back(request);
    // Scores one position through the value block, as the search does for each node.
    if (machine.RunRange(request.valueStart, request.filterStart)) return 0;
    result = machine.Registers().Int(3);
    return bestMoveResult;
  }

  int32_t CustomAction(sim::ScriptMachine&, int32_t action, int32_t value, int32_t& destination) override {
    destination = static_cast<int32_t>(static_cast<uint32_t>(action) * 1000u + static_cast<uint32_t>(value));
    return customActionResult;
  }
  int32_t Extended(sim::ScriptMachine&, int32_t subCode, int32_t value, int32_t* destination) override {
    if (keepText) {
      extendedCalls.emplace_back(subCode, value);
      extendedHadDestination.push_back(destination != nullptr);
    }
    if (destination) *destination = static_cast<int32_t>(static_cast<uint32_t>(subCode) + static_cast<uint32_t>(value));
    return extendedResult;
  }

 private:
  void Keep(std::vector<std::string>& list, std::string_view text) {
    if (keepText) list.emplace_back(text);
  }
};

}  // namespace scripts_test
