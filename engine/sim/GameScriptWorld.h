// The game's side of the AI scripts: the `ScriptWorld` that answers the machine's queries
// from an Updater's versions, runs the searches and the best move, performs the extended
// instruction's sub-codes and the unit setters, and the update hooks that run the machine
// for each object whose script is due.
//
// Index: ScriptHostOperations (what reaches the engine process) and RecordingScriptHost;
// ScriptGameState (game-wide script state); GameScriptContext; BestMoveSearch (node pool,
// hash, heap); GameScriptWorld; ScriptHooks.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sim/ScriptMachine.h"
#include "sim/TimelineRecord.h"
#include "sim/Updater.h"

namespace sim {

// Operations of the extended instruction that reach beyond one updater: the engine process,
// the players' views, the clock and the logs. The engine implements them; the default
// records the requests so that a game without an engine (tests, tools) can check them.
class ScriptHostOperations {
 public:
  virtual ~ScriptHostOperations() = default;
  // Sub-code 257 from the global script: close the server and end the process (code 0).
  virtual void EndEngine() = 0;
  // Sub-code 146: the player's view is to jump to `tick`.
  virtual void JumpView(uint32_t player, uint32_t tick) = 0;
  // Sub-code 147: the player's view time rate (0.0, 0.5, 1.0 or 2.0).
  virtual void SetViewTimeRate(uint32_t player, double rate) = 0;
  // Sub-code 337: an autosave is due.
  virtual void RequestAutosave() = 0;
  // Sub-code 336: one line per unit and player into the CSV logs for `updater`.
  virtual void WriteSimulationLogs(const Updater& updater) = 0;
  // Sub-code 270: the game's time rate becomes `rate` (finite, above 0).
  virtual void SetTimeRate(double rate) = 0;
  virtual double TimeRate() const = 0;
  // Sub-codes 144 and 145: show unit `object` to the player (`second`: 145).
  virtual void ShowUnit(uint32_t player, uint32_t object, bool second) = 0;
  // Sub-code 256: the kind-28 message to every client.
  virtual void SendToAll() = 0;
  // Sub-code 258: player `player` leaves the game.
  virtual void RemovePlayer(uint32_t player) = 0;
  // Said texts: appended to the player's text batch under `leadWord` (the saying unit's
  // object number, 0 for the global script), a batch of the second form started, the batch
  // sent at the end of a run. The player is below the player count.
  virtual void AppendText(uint32_t, uint16_t, std::string_view) {}
  virtual void StartText(uint32_t, std::string_view) {}
  virtual void FlushText(uint32_t) {}
};

class RecordingScriptHost : public ScriptHostOperations {
 public:
  struct ViewJump {
    uint32_t player;
    uint32_t tick;
    bool operator==(const ViewJump&) const = default;
  };
  void EndEngine() override { ++endRequests; }
  void JumpView(uint32_t player, uint32_t tick) override { jumps.push_back({player, tick}); }
  void SetViewTimeRate(uint32_t player, double rate) override { viewRates.emplace_back(player, rate); }
  void RequestAutosave() override { ++autosaves; }
  void WriteSimulationLogs(const Updater&) override { ++logRequests; }
  void SetTimeRate(double rate) override { timeRate = rate; }
  double TimeRate() const override { return timeRate; }
  void ShowUnit(uint32_t player, uint32_t object, bool second) override { shown.push_back({player, object, second}); }
  void SendToAll() override { ++broadcasts; }
  void RemovePlayer(uint32_t player) override { removed.push_back(player); }
  void AppendText(uint32_t player, uint16_t leadWord, std::string_view text) override {
    texts.push_back({player, leadWord, std::string(text)});
  }
  void StartText(uint32_t player, std::string_view text) override { texts.push_back({player, kStarted, std::string(text)}); }
  void FlushText(uint32_t player) override { ++flushes[player & 15]; }

  // A said text; `leadWord` kStarted: a batch of the second form started with it.
  struct Said {
    static constexpr uint32_t kStartedMark = 0x10000;
    uint32_t player;
    uint32_t leadWord;
    std::string text;
    bool operator==(const Said&) const = default;
  };
  static constexpr uint32_t kStarted = Said::kStartedMark;
  std::vector<Said> texts;
  std::array<uint32_t, 16> flushes{};

  struct Shown {
    uint32_t player;
    uint32_t object;
    bool second;
    bool operator==(const Shown&) const = default;
  };
  uint32_t endRequests = 0;
  uint32_t autosaves = 0;
  uint32_t logRequests = 0;
  uint32_t broadcasts = 0;
  double timeRate = 1.0;
  std::vector<ViewJump> jumps;
  std::vector<std::pair<uint32_t, double>> viewRates;
  std::vector<Shown> shown;
  std::vector<uint32_t> removed;
};

// What the scripts keep across runs and read of the game besides the updater.
struct ScriptGameState {
  static constexpr uint32_t kVariables = 4096;

  std::array<int32_t, kVariables> variables{};
  int32_t commandLock = 0;
  uint32_t randomSeed = 0;
  double ticksPerSecond = 10.0;
  std::map<std::string, std::string, std::less<>> configuration;
  // Text that scripts printed, per player (the event batches); said texts go to the host.
  std::array<std::string, WorldTimeline::kMaxPlayers> printed{};
  std::array<uint32_t, WorldTimeline::kMaxPlayers> flushes{};
  uint16_t rosterMask = 0;
  uint16_t joinedMask = 0;
  uint16_t inGameMask = 0;
  bool replaying = false;
  // Scenario values the sub-codes scale by the ticks per second (seconds).
  double headerValue10 = 0.0;
  double headerValue11 = 0.0;
  double newObjectMarkSeconds = 0.0;
  double horizonSeconds = 0.0;
  uint16_t environment = 0;
  // The game's updaters (first: the present updater); null: the running one alone.
  UpdaterSet* updaters = nullptr;
};

// The best-move search's storage: a pool of nodes with intrusive heap links, a one-node-
// per-bucket hash table and the pairing heap. Allocated once, reused by every query.
class BestMoveSearch {
 public:
  static constexpr uint32_t kBuckets = 13763;
  static constexpr uint32_t kStepCodes = 10;  // one child slot per step code 0 to 9
  static constexpr int32_t kFailedScore = 2147483646;
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  struct Node {
    int16_t x = 0, y = 0;
    int64_t f = 0;
    int64_t h = 0;
    int64_t g = 0;
    uint8_t direction = 0;
    int8_t layer = 0;
    uint8_t arrivedBy = 0;  // step code that reached it (0 for the start)
    uint32_t parent = kNone;
    uint32_t heapChild = kNone;
    uint32_t heapSibling = kNone;
    std::array<uint32_t, kStepCodes> children{};
  };

  explicit BestMoveSearch(uint32_t poolSize);
  uint32_t PoolSize() const { return static_cast<uint32_t>(nodes_.size()); }

  // The search state of one query.
  void Clear();
  uint32_t NewNode();
  uint32_t Count() const { return count_; }
  Node& At(uint32_t i) { return nodes_[i]; }
  uint32_t& Bucket(int32_t x, int32_t y, int32_t layer);
  uint32_t BucketEntry(uint32_t index) const { return buckets_[index]; }
  uint32_t Root() const { return root_; }
  void Insert(uint32_t node) { root_ = root_ == kNone ? node : Meld(root_, node); }
  void PopRoot();

 private:
  uint32_t Meld(uint32_t a, uint32_t b);
  std::vector<Node> nodes_;
  std::vector<uint32_t> buckets_;
  std::vector<uint32_t> pairs_;  // scratch of PopRoot
  uint32_t count_ = 0;
  uint32_t root_ = kNone;
};

// The context of one script run in the game.
struct GameScriptContext;
// Takes the object update's working copy (a look-ahead's version) as the run's working copy.
void TakeUpdateWorkingCopy(GameScriptContext& c);

struct GameScriptContext : ScriptContext {
  ObjectUpdateContext* update = nullptr;  // null: a run outside the object update (tests)
  Updater* updater = nullptr;
  TimelineRecord workingCopy{};
  bool haveWorkingCopy = false;
  uint32_t workingObject = 0;  // the object the working copy was taken from
  int32_t actionResult = 0;
  // The per-run random generator: seeded on first use.
  bool randomSeeded = false;
  uint32_t randomState = 0;
  // Iterators of queries 42 to 44: the unit asked about and the last object found.
  std::array<uint32_t, 3> iteratorUnit{};
  std::array<uint32_t, 3> iteratorFound{};
  bool inBestMove = false;
};

class GameScriptWorld : public ScriptWorld {
 public:
  GameScriptWorld(ScriptGameState& state, ScriptHostOperations& host, ObjectUpdateHooks& actions,
                  uint32_t nodePoolSize);

  uint32_t PlayerCount(const ScriptMachine& machine) const override;
  void BeginRun(ScriptMachine& machine) override;
  bool IsWatchedByOwner(const ScriptMachine& machine) const override;
  void AppendErrorText(ScriptMachine& machine, std::string_view message) override;
  void Print(ScriptMachine& machine, std::string_view text) override;
  void Say(ScriptMachine& machine, std::string_view text) override;
  void StartText(ScriptMachine& machine, std::string_view text) override;
  void FlushText(ScriptMachine& machine, uint32_t player) override;
  std::optional<std::string_view> ConfigurationValue(std::string_view key, bool matchPrefix) const override;
  int32_t UnitClassValue(ScriptMachine& machine, uint32_t object, uint8_t query, int32_t& value) override;
  int32_t UnitClassFloat(ScriptMachine& machine, uint32_t object, uint8_t query, float& value) override;
  int32_t Query(ScriptMachine& machine, uint32_t object, uint8_t query, int32_t& value) override;
  int32_t ClassValue(ScriptMachine& machine, int32_t objectClass, uint8_t query, int32_t& value) override;
  int32_t ClassFloat(ScriptMachine& machine, int32_t objectClass, uint8_t query, float& value) override;
  int32_t DistanceSquared(ScriptMachine& machine, uint8_t opcode, uint32_t a, uint32_t b, int32_t& value) override;
  int32_t BeginSearch(ScriptMachine& machine, uint32_t unit, std::vector<uint32_t>& candidates) override;
  // Query 24 (the owner) of the candidates of the last search, from the owners the visible
  // unit list noted while it was built, when the running script sees every candidate.
  bool KnownAnswers(ScriptMachine& machine, std::span<const uint32_t> objects, uint8_t q, uint64_t& values,
                    int32_t& last) override;
  // The owners of the candidates from the visible units within range, walked without a list,
  // when the running script sees every candidate (as KnownAnswers).
  int32_t SummarizeSearch(ScriptMachine& machine, uint32_t unit, uint64_t stopOwners,
                          ScriptSearchSummary& summary) override;
  int32_t BestMove(ScriptMachine& machine, const ScriptBestMove& request, int32_t& result) override;
  int32_t CustomAction(ScriptMachine& machine, int32_t action, int32_t value, int32_t& destination) override;
  int32_t Extended(ScriptMachine& machine, int32_t subCode, int32_t value, int32_t* destination) override;

  // The next pseudo-random number 0 to 32,767 of the running unit's generator.
  static int32_t NextRandom(const Updater& updater, GameScriptContext& context, uint32_t gameSeed);
  // Class value q (1 to 15) of class `cls`; -1 when there is none.
  static int32_t ClassValueOf(const ObjectTypeTable& types, int64_t cls, uint8_t query);

  ScriptGameState& State() { return state_; }
  BestMoveSearch& Search() { return search_; }

 private:
  // The owners of the last search's candidates (VisibleUnitsCache::ListOwners), while
  // that list is the one BeginSearch filled.
  struct SearchOwners {
    const uint32_t* list = nullptr;
    size_t size = 0;
    uint32_t player = 0;
    uint64_t owners = 0;
    int32_t lastOwner = -1;
  };
  SearchOwners searchOwners_;
  // The last summaries that met a unit the filter could accept: in the same state, searches
  // of that player and range go straight to the list (only a matter of speed: both ways
  // answer the same).
  struct StoppedSummary {
    uint64_t serial = 0;
    uint64_t generation = 0;
    uint32_t tick = 0;
    uint32_t player = 0;
    int32_t range = 0;
    const void* tree = nullptr;
    bool operator==(const StoppedSummary&) const = default;
  };
  std::array<StoppedSummary, 8> stoppedSummaries_{};
  size_t nextStopped_ = 0;
  // BeginSearch's checks of the searching unit and its request to the visible units: 1 with
  // `query` filled, else what BeginSearch returns.
  int32_t SearchQuery(ScriptMachine& m, uint32_t object, VisibleUnitsQuery& query);
  static GameScriptContext& Ctx(ScriptMachine& m) { return static_cast<GameScriptContext&>(m.Context()); }
  static const GameScriptContext& Ctx(const ScriptMachine& m) {
    return static_cast<const GameScriptContext&>(m.Context());
  }
  // The version a query reads: the working copy for 65,536, else the updater's cursor.
  const TimelineRecord* VersionFor(ScriptMachine& m, uint32_t object) const;
  // True when the running script may see the unit (working copy, global script, visible to
  // the running owner, or carrying or carried by the running unit).
  bool MaySee(ScriptMachine& m, uint32_t object, const TimelineRecord& v) const;
  // True for a version (not null) whose hidden status flag is set.
  static bool HasHiddenFlag(const TimelineRecord* v);
  bool IsPrivateFrom(ScriptMachine& m, const TimelineRecord& v) const;
  int32_t UnitQuery(ScriptMachine& m, uint32_t object, const TimelineRecord& v, uint8_t q, int32_t& value);
  int32_t PlayerQuery(ScriptMachine& m, uint32_t player, uint8_t q, int32_t& value);
  int32_t WorldObjectQuery(ScriptMachine& m, const TimelineRecord& v, uint8_t q, int32_t& value);
  int32_t UnitSetter(ScriptMachine& m, int32_t subCode, int32_t value, int32_t* d);
  int32_t GlobalOperation(ScriptMachine& m, int32_t subCode, int32_t value, int32_t* d);
  // The other unit of sub-codes 81 to 83 and 86, 87, 89, when the running script may write
  // it; null otherwise. `error` receives an error result for 81 to 83.
  TimelineRecord* OtherUnitForWrite(ScriptMachine& m, uint32_t object, bool statusTest, int32_t& error);
  TimelineRecord* OwnWritable(ScriptMachine& m, bool markChanged);
  // The layer above the ground at (x, y) seen from `layer`: the next layer (at most the top)
  // when the layer is at or above the ground, else the first layer above the ground (at
  // most 64, which no map has).
  static int32_t AscentLayer(const TileMap& map, int32_t x, int32_t y, int32_t layer);

  ScriptGameState& state_;
  ScriptHostOperations& host_;
  ObjectUpdateHooks& actions_;
  BestMoveSearch search_;
};

// The update hooks that run the AI scripts and hand every other hook to `inner` (the
// custom actions' hooks, or the defaults).
class ScriptHooks : public ObjectUpdateHooks {
 public:
  ScriptHooks(ObjectUpdateHooks& inner, ScriptGameState& state, ScriptHostOperations& host, const AIScriptSet& scripts);

  bool CheckConditions(ObjectUpdateContext& c, const ObjectType& t, uint32_t action) override {
    return inner_.CheckConditions(c, t, action);
  }
  ActionOutcome Perform(ObjectUpdateContext& c, const ObjectType& t, uint32_t action) override {
    return inner_.Perform(c, t, action);
  }
  void RunScript(ObjectUpdateContext& context, uint32_t script) override;
  void DestroyUnit(Updater& updater, uint32_t object) override { inner_.DestroyUnit(updater, object); }
  void UpdateAlliances(Updater& updater) override { inner_.UpdateAlliances(updater); }
  void UpdateVisibility(Updater& updater) override { inner_.UpdateVisibility(updater); }
  void RebuildTree(Updater& updater) override { inner_.RebuildTree(updater); }

  ScriptMachine& Machine() { return machine_; }
  GameScriptWorld& World() { return world_; }

 private:
  ObjectUpdateHooks& inner_;
  const AIScriptSet& scripts_;
  GameScriptWorld world_;
  ScriptMachine machine_;
};

}  // namespace sim
