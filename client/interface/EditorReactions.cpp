// The level editor's reactions over the root's settings, its game, map and unit table.
#include "interface/EditorReactions.h"

#include <array>
#include <filesystem>
#include <system_error>
#include <utility>

#include "host/FileText.h"
#include "host/ScenarioEntryFile.h"
#include "host/ScenarioSettings.h"
#include "interface/BuiltInReactions.h"
#include "interface/EditorMap.h"
#include "interface/EditorSelectors.h"
#include "interface/GameSettingsView.h"
#include "interface/InterfaceRoot.h"
#include "session/ClientGame.h"
#include "session/EditorMapDescriptor.h"
#include "session/FileList.h"
#include "session/PendingRequest.h"
#include "session/ScenarioFiles.h"
#include "sys/Text1252.h"
#include "world/GameMap.h"
#include "world/UnitTable.h"

namespace EditorReactions {
namespace {

namespace fs = std::filesystem;

// The names the level is made of, in the ".tsc"'s slot order: map, tile set, "ocs", object
// list, "uia", scenario.
constexpr std::array<uint16_t, GameFilesDescription::kSlotCount> kSlotSettings{496, 516, 517, 506, 518, 509};

class Editor {
 public:
  explicit Editor(InterfaceRoot& root) : root_(root), game_(root.reactionLinks.game) {}

  // A request to leave made outside the frame's reactions (the window's close box): asked
  // about as Menu and Quit are, while a level is open.
  void AskBeforeLeaving() {
    if (root_.reactionLinks.levelEditor && game_) RefuseLeavingUnsaved();
  }

  void Run() {
    OpenLevel();
    if (!root_.reactionLinks.levelEditor || !game_) return;
    // Names saved in this frame: the ".scn" and ".tsc" resolve against the new level's folder.
    std::optional<std::string> newTsc = Event(513);
    if (RefuseOverlongNames(newTsc)) newTsc.reset();
    if (newTsc && RefuseReplacingAnotherLevel(*newTsc)) {
      // None of the level's four files is written: the other level's map, objects and
      // scenario stay as they are beside its ".tsc".
      for (uint16_t event : {504, 507, 510}) Reset(event);
      newTsc.reset();
    }
    if (!ShownPlayer()) {
      ApplyGameSettings(root_, game_->EditableScenario());
      // The unit table's colours follow the header as written back.
      if (root_.unitTable) root_.unitTable->SetColoursFromScenario(game_->EditableScenario().setup);
    }
    if (newTsc && RefuseRefusedScenario()) newTsc.reset();
    SightPreview();
    EditorMap::Run(root_, root_.reactionLinks.editorMap);
    EditorSelectors::RunRequests(root_);
    // A level save that does not write its ".tsc" leaves the level's names as they were: the
    // level shown stays the one on disk, and a later "Save" does not write part of it under
    // the names that failed and part over the level's own files.
    // The ".scn"'s own name in its header (320) is one of them.
    static constexpr std::array<uint16_t, 5> kLevelNames{496, 506, 509, 512, GameSettingIndex::kScenarioFileName};
    std::array<std::string, kLevelNames.size()> namesBefore;
    const std::string scenarioNameBefore = game_->Scenario().scenarioFileName;
    if (newTsc)
      for (size_t i = 0; i < kLevelNames.size(); ++i) namesBefore[i] = Text(kLevelNames[i]);
    SaveMap();
    SaveObjectList();
    SaveScn(newTsc);
    bool savedWhole = false;
    if (newTsc && !SaveTsc(*newTsc)) {
      for (size_t i = 0; i < kLevelNames.size(); ++i) root_.SetSettingString(kLevelNames[i], namesBefore[i]);
      game_->EditableScenario().scenarioFileName = scenarioNameBefore;
    } else if (newTsc) {
      // Whole only when none of the three files failed (the skin empties their messages
      // before a save).
      savedWhole = !HasText(505) && !HasText(508) && !HasText(511);
    }
    // The level as opened (the first run, once its settings were written back) or as saved.
    std::optional<ReactionLinks::EditorLevelState>& saved = root_.reactionLinks.editorSaved;
    if (!saved || savedWhole) saved = LevelState();
    RefuseLeavingUnsaved();
    root_.reactionLinks.editorLevelShown = Text(512);
    root_.reactionLinks.editorMapShown = Text(496);
    root_.reactionLinks.editorObjectsShown = Text(506);
  }

 private:
  // The text of a setting (a number reads as its text); empty when there is none.
  std::string Text(uint16_t n) {
    Setting* s = root_.SettingAt(n);
    if (!s) return {};
    const std::string* text = s->GetString();
    return text ? *text : std::string();
  }
  // A file name with nothing before its extension ("levels/.tsc", as "Save as" makes of
  // "levels/" alone), or none at all: saved, it would be a hidden file without a name. The
  // level's message (two lines high) says why; the three files' messages have one line.
  static bool Nameless(const std::string& name) {
    const std::string file = fs::path(name).filename().string();
    return file.empty() || (file[0] == '.' && fs::path(file).extension().empty());
  }

  // A file name whose part before its extension is longer than a level's name may be,
  // measured as the file is named on the disk (UTF-8: an accented letter takes two bytes).
  static bool Overlong(const std::string& name) {
    return sys::FileNameFromText(fs::path(name).filename().stem().string()).size() > kLongestLevelName;
  }

  // A save of this frame under a name too long for a level: none of the frame's saves is
  // written, each says so, and the level's message says why. True when they were refused.
  bool RefuseOverlongNames(const std::optional<std::string>& newTsc) {
    struct FileSave {
      uint16_t event, message;
      const char* notWritten;
    };
    static constexpr std::array<FileSave, 3> kFileSaves{
        {{504, 505, kMapNotWritten}, {507, 508, kObjectListNotWritten}, {510, 511, kScnNotWritten}}};
    bool overlong = newTsc && Overlong(*newTsc);
    for (const FileSave& save : kFileSaves) overlong = overlong || (HasText(save.event) && Overlong(Text(save.event)));
    if (!overlong) return false;
    for (const FileSave& save : kFileSaves) {
      if (!HasText(save.event)) continue;
      Reset(save.event);
      Acted(save.event);
      root_.SetSettingString(save.message, save.notWritten);
    }
    if (newTsc) root_.SetSettingString(514, std::string(kTscNotWritten) + kLevelNameTooLong);
    return true;
  }

  // A level save whose scenario settings the engine would refuse (a time line of 0 seconds,
  // say) writes none of its files: its ".scn" could not be written, and a ".tsc" written all
  // the same would name the ".scn" the level was opened from, another level's, which the
  // next "Save" would then overwrite with this level's settings. Each save says it was not
  // written and the level's message (two lines high) says why. True when refused.
  bool RefuseRefusedScenario() {
    if (!HasText(510)) return false;
    const std::string why = game_->EditableScenario().Validate();
    if (why.empty()) return false;
    static constexpr std::array<std::pair<uint16_t, const char*>, 3> kFileSaves{
        {{504, kMapNotWritten}, {507, kObjectListNotWritten}, {510, kScnNotWritten}}};
    for (const auto& [event, notWritten] : kFileSaves) {
      if (!HasText(event)) continue;
      Reset(event);
      Acted(event);
      root_.SetSettingString(static_cast<uint16_t>(event + 1), notWritten);
    }
    root_.SetSettingString(511, std::string(kScnNotWritten) + why);
    root_.SetSettingString(514, std::string(kTscNotWritten) + kLevelSettingsRefused + why);
    return true;
  }

  // A non-empty text counts as a name, whatever its first character.
  bool HasText(uint16_t n) {
    Setting* s = root_.SettingAt(n);
    if (!s) return false;
    if (s->Type() == Setting::kString) return !Text(n).empty();
    return s->GetBool();
  }
  void Reset(uint16_t n) {
    if (Setting* s = root_.SettingAt(n)) s->SetIntRaw(0);
  }
  void Acted(uint16_t n) const {
    if (root_.observer) root_.observer("reaction " + std::to_string(n));
  }
  // An event carrying a file name: its name when raised (the setting is reset), else none.
  std::optional<std::string> Event(uint16_t n) {
    if (!HasText(n)) return std::nullopt;
    std::string name = Text(n);
    Reset(n);
    Acted(n);
    return name;
  }

  // 519: open the level named by 512, or a new level from the names in the settings.
  void OpenLevel() {
    if (!root_.SettingBool(519) && !HasText(519)) return;
    Reset(519);
    Acted(519);
    if (HasText(512)) {
      // The shown name is the game's text (or the bytes of a name that only stands so).
      const std::string file = sys::PathWithTypedName(Text(512));
      GameFilesDescription description;
      std::string error;
      if (!LoadScenarioEntryFile(file, description, error)) {
        root_.SetSettingString(520, kCouldNotOpenLevel);
        KeepOpenLevelName();
        return;
      }
      // A level one of whose files is gone would not open either: the editor (or the menu)
      // stays as it is and names the file, instead of leaving for the main menu to say so.
      if (const std::string gone = FirstMissingFile(description, fs::path(file).parent_path().string());
          !gone.empty()) {
        root_.SetSettingString(520, std::string(kCouldNotOpenLevel) + ": " + sys::PathAsText(gone) + " is missing");
        KeepOpenLevelName();
        return;
      }
      EditorLevelFile = file;
      PendingRequest = RequestCode::kLevelEditor;
      return;
    }
    struct Required {
      uint16_t setting;
      const char* message;
    };
    static constexpr std::array<Required, 4> kRequired{{{509, "Could not open scn file"},
                                                        {516, "Could not open til file"},
                                                        {517, "Could not open ocs file"},
                                                        {518, "Could not open uia file"}}};
    bool complete = true;
    for (const Required& r : kRequired) {
      if (HasText(r.setting)) continue;
      root_.SetSettingString(520, r.message);
      complete = false;
    }
    if (!complete) {
      KeepOpenLevelName();
      return;
    }
    // The new map's numbers as the engine's map reader takes them; a refusal names the value.
    LevelDescriptor level = EditorMap::NewLevelDescriptor(root_);
    if (const std::string refused = EditorMap::NewMapRefusal(level); !refused.empty()) {
      root_.SetSettingString(520, refused);
      KeepOpenLevelName();
      return;
    }
    EditorLevelFile = std::string();
    EditorNewLevel = std::move(level);
    PendingRequest = RequestCode::kLevelEditor;
  }

  // The first file the level's index names that is not there, as a path from the current
  // folder; empty when all are.
  static std::string FirstMissingFile(const GameFilesDescription& description, const std::string& folder) {
    for (const GameFilesDescription::Entry& entry : description.entries) {
      if (entry.name.empty()) continue;
      const std::string resolved = filetext::Resolve(folder, entry.name);
      std::error_code ec;
      if (!fs::is_regular_file(resolved, ec)) return resolved;
    }
    return {};
  }

  // A level that did not open leaves the editor as it was: the skin wrote the chosen name
  // into 512 to ask for it (and emptied the map's and object list's names to ask for a new
  // level), and a "Save" would otherwise write the held level under those names.
  void KeepOpenLevelName() {
    if (!root_.reactionLinks.levelEditor || !game_) return;
    root_.SetSettingString(512, root_.reactionLinks.editorLevelShown);
    root_.SetSettingString(496, root_.reactionLinks.editorMapShown);
    root_.SetSettingString(506, root_.reactionLinks.editorObjectsShown);
  }

  // 328 and 329: the shown player. True when this frame only reloaded the shown player.
  bool ShownPlayer() {
    const Setting* shown = root_.SettingAt(328);
    const int32_t player = shown ? shown->GetInt() : 0;
    if (root_.localPlayer && player >= 0 && player < ScenarioSettings::kPlayerRecords &&
        static_cast<uint32_t>(player) != root_.localPlayer->LocalPlayer()) {
      root_.localPlayer->SetViewedPlayer(static_cast<uint32_t>(player));
      if (root_.unitTable) {
        root_.unitTable->RebuildTree();
        root_.unitTable->ShowSightPreview(root_.SettingBool(251));
        root_.unitTable->UploadGridTexture();
      }
    }
    if (!root_.SettingBool(329)) return false;
    Reset(329);
    Acted(329);
    ShowPlayerSettings(root_, player, game_->Scenario());
    return true;
  }

  // 251 turned on or off: the grid follows it for the viewed player.
  void SightPreview() {
    world::UnitTable* units = root_.unitTable;
    const bool on = root_.SettingBool(251);
    if (!units || units->FogActive() == on) return;
    units->RebuildTree();
    units->ShowSightPreview(on);
    units->UploadGridTexture();
  }

  // 504: the map file; the name is recorded in 496 whether or not it was written.
  void SaveMap() {
    const std::optional<std::string> name = Event(504);
    if (!name) return;
    if (Nameless(*name)) {
      root_.SetSettingString(505, kMapNotWritten);
      return;
    }
    std::string error;
    GameMap* map = root_.reactionLinks.editorMap;
    if (!map || !map->Save(sys::PathWithTypedName(*name), error)) root_.SetSettingString(505, kMapNotWritten);
    root_.SetSettingString(496, *name);
  }

  // 507: the object list.
  void SaveObjectList() {
    const std::optional<std::string> name = Event(507);
    if (!name) return;
    if (Nameless(*name)) {
      root_.SetSettingString(508, kObjectListNotWritten);
      return;
    }
    if (!root_.unitTable || !root_.unitTable->SaveObjectList(sys::PathWithTypedName(*name))) {
      root_.SetSettingString(508, kObjectListNotWritten);
      return;
    }
    root_.SetSettingString(506, *name);
  }

  // The folder the engine resolves the level's names against: that of the ".tsc" saved in
  // this frame, else of the open level's, else the ".scn"'s own.
  std::string LevelFolder(const std::optional<std::string>& newTsc, const std::string& scn) {
    std::string tsc = newTsc ? *newTsc : Text(512);
    const fs::path from = tsc.empty() ? fs::path(scn) : fs::path(tsc);
    return from.parent_path().string();
  }

  // 510: the ".scn" with the scenario header (its revision one higher). A header the
  // engine's scenario check refuses is not written; the refusal is the message.
  void SaveScn(const std::optional<std::string>& newTsc) {
    const std::optional<std::string> name = Event(510);
    if (!name) return;
    if (Nameless(*name)) {
      root_.SetSettingString(511, kScnNotWritten);
      return;
    }
    ScenarioSettings& header = game_->EditableScenario();
    const std::string why = header.Validate();
    if (!why.empty()) {
      root_.SetSettingString(511, std::string(kScnNotWritten) + why);
      return;
    }
    // The file names itself (relative to the level's folder, as the writer stores names), so
    // a level saved under a new name no longer claims the ".scn" it was made from.
    const std::string shownName = header.scenarioFileName;
    std::error_code ec;
    const std::string file = sys::PathWithTypedName(*name);
    header.scenarioFileName = fs::absolute(file, ec).lexically_normal().string();
    if (ec || !WriteScnFile(header, LevelFolder(newTsc, file), file)) {
      header.scenarioFileName = shownName;
      root_.SetSettingString(511, kScnNotWritten);
      return;
    }
    root_.SetSettingString(GameSettingIndex::kScenarioFileName, header.scenarioFileName);
    root_.SetSettingString(509, *name);
  }

  // What the level holds now, as its files would hold it.
  ReactionLinks::EditorLevelState LevelState() {
    ReactionLinks::EditorLevelState state;
    if (const GameMap* map = root_.reactionLinks.editorMap) state.files = map->FileBytes(map->revision);
    if (root_.unitTable) {
      const std::vector<uint8_t> units = root_.unitTable->ObjectListBytes();
      state.files.insert(state.files.end(), units.begin(), units.end());
    }
    state.scenario = game_->Scenario();
    return state;
  }

  // A request made this frame to leave the editor or to open another level, with changes
  // not saved: the first is refused with a message; the same request again goes ahead while
  // nothing changed since. A refused open gives the open level's names back.
  void RefuseLeavingUnsaved() {
    const bool leaving = PendingRequest == RequestCode::kMainMenu || PendingRequest == RequestCode::kQuit;
    const bool opening = PendingRequest == RequestCode::kLevelEditor;
    if (!leaving && !opening) return;
    ReactionLinks& links = root_.reactionLinks;
    ReactionLinks::EditorLevelState now = LevelState();
    if (links.editorSaved && now == *links.editorSaved) return;
    if (links.editorLeaveAsked && now == *links.editorLeaveAsked) return;
    links.editorLeaveAsked = std::move(now);
    PendingRequest = RequestCode::kNone;
    if (opening) {
      EditorLevelFile.reset();
      EditorNewLevel.reset();
      KeepOpenLevelName();
    }
    root_.SetSettingString(514, leaving ? kUnsavedLeaving : kUnsavedOpening);
  }

  // A level save under the name of a level file that exists and is not the open level's
  // would replace that other level without a word: the first such save is refused with a
  // message that says so, and a save under the same name right after it replaces the level.
  bool RefuseReplacingAnotherLevel(const std::string& name) {
    std::string& asked = root_.reactionLinks.editorReplaceAsked;
    std::error_code ec;
    const std::string file = sys::PathWithTypedName(name);
    const bool another = fs::is_regular_file(file, ec) && !SameFile(file, sys::PathWithTypedName(Text(512)));
    if (!another || asked == name) {
      asked.clear();
      return false;
    }
    asked = name;
    for (uint16_t message : {505, 508, 511}) root_.SetSettingString(message, "");
    root_.SetSettingString(514, std::string(kTscNotWritten) + kAnotherLevelHasTheName);
    return true;
  }
  static bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return !b.empty() && fs::equivalent(a, b, ec) && !ec;
  }

  // A level name as a path from the current folder: as given when such a file exists (a
  // name saved in this editor), else relative to the open level's folder (a name as its
  // ".tsc" stores it).
  std::string Locate(const std::string& name) {
    std::error_code ec;
    if (name.empty()) return name;
    const std::string here = sys::PathWithTypedName(name);
    if (fs::path(name).is_absolute() || fs::exists(here, ec)) return here;
    return sys::PathWithTypedName((fs::path(game_->Folder()) / name).string());
  }

  // 513: the ".tsc" naming the six files; a missing file writes nothing and is named. True
  // when it was written.
  bool SaveTsc(const std::string& name) {
    if (Nameless(name)) {
      root_.SetSettingString(514, std::string(kTscNotWritten) + "no name before the extension: " + name);
      return false;
    }
    root_.SetSettingString(512, name);
    const std::string tscFile = sys::PathWithTypedName(name);
    GameFilesDescription description = game_->Files();
    description.path = tscFile;
    // The level's names as the descriptor holds them, in the ".tsc"'s slot order.
    const LevelDescriptor level = EditorMap::CopyFileNameSettings(root_);
    static constexpr std::array<size_t, GameFilesDescription::kSlotCount> kDescriptorSlots{
        LevelDescriptor::kMap,     LevelDescriptor::kTileSet,  LevelDescriptor::kClasses,
        LevelDescriptor::kObjects, LevelDescriptor::kCommands, LevelDescriptor::kScenario};
    for (size_t slot = 0; slot < kDescriptorSlots.size(); ++slot) {
      const std::string& named = level.names[kDescriptorSlots[slot]];
      const std::string file = Locate(named);
      std::error_code ec;
      if (file.empty() || !fs::is_regular_file(file, ec)) {
        root_.SetSettingString(514, std::string(kTscNotWritten) + "missing: " + named);
        return false;
      }
      description.entries[slot].name = fs::absolute(file, ec).lexically_normal().string();
    }
    const bool written = WriteTscFile(description, tscFile);
    if (!written) root_.SetSettingString(514, kTscNotWritten);
    if (root_.reactionLinks.levels) root_.reactionLinks.levels->Refresh();
    return written;
  }

  InterfaceRoot& root_;
  ClientGame* game_;
};

}  // namespace

void Run(InterfaceRoot& root) { Editor(root).Run(); }

void AskBeforeLeaving(InterfaceRoot& root) { Editor(root).AskBeforeLeaving(); }

void ShowLevelFileNames(InterfaceRoot& root, const ClientGame& game) {
  const GameFilesDescription& files = game.Files();
  for (size_t slot = 0; slot < kSlotSettings.size(); ++slot) {
    const std::string& name = files.entries[slot].name;
    if (name.empty()) continue;
    const fs::path path = fs::path(name).is_absolute() ? fs::path(name) : fs::path(game.Folder()) / name;
    root.SetSettingString(kSlotSettings[slot], sys::PathAsText(path.lexically_normal().string()));
  }
}

void ShowMapParameters(InterfaceRoot& root, const GameMap& map) {
  root.SetSettingFloat(497, map.LevelHeight());
  root.SetSettingFloat(498, map.HeightScale());
  root.SetSettingInt(499, static_cast<int32_t>(map.Width()));
  root.SetSettingInt(500, static_cast<int32_t>(map.Height()));
  root.SetSettingInt(501, static_cast<int32_t>(map.LevelCount()));
  root.SetSettingInt(502, map.BorderX());
}

}  // namespace EditorReactions
