// The level editor's reactions over the root's settings, its game, map and unit table.
#include "interface/EditorReactions.h"

#include <array>
#include <cerrno>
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
#include "platform/PlatformFiles.h"
#include "session/ClientGame.h"
#include "session/EditorMapDescriptor.h"
#include "session/FileList.h"
#include "session/PendingRequest.h"
#include "session/ScenarioFiles.h"
#include "sys/Files.h"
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
    // A level save (the ".tsc" with the files saved in the same frame) is written whole or
    // not at all; the other saves each write their one file.
    bool savedWhole = false;
    if (newTsc) {
      savedWhole = SaveLevel(*newTsc);
    } else {
      SaveMap();
      SaveObjectList();
      SaveScn();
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
      // The unit brush places the new player's units: a type named for another player's side
      // becomes the new player's.
      EditorSelectors::FollowShownPlayer(root_, game_->Scenario(), player);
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

  // The folder the engine resolves the level's names against: that of the open level's
  // ".tsc", else the ".scn"'s own.
  std::string LevelFolder(const std::string& scn) {
    std::string tsc = Text(512);
    const fs::path from = tsc.empty() ? fs::path(scn) : fs::path(tsc);
    return from.parent_path().string();
  }

  // 510 alone: the ".scn" with the scenario header (its revision one higher). A header the
  // engine's scenario check refuses is not written; the refusal is the message.
  void SaveScn() {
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
    if (ec || !WriteScnFile(header, LevelFolder(file), file)) {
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

  // 513 with the saves of the same frame (504 map, 507 object list, 510 ".scn"): the level
  // written as one. Every file is first written whole beside its place and only when all
  // are written do they take their names, the ".tsc" last; a full disk, a folder that takes
  // no file or a folder where a file should go leaves every file of the old level as it was,
  // and the level keeps its names. Each save asked says it was not written and the level's
  // message names the file and why. A name the ".tsc" keeps from before must name a file
  // that is there. True when the level was written.
  bool SaveLevel(const std::string& name) {
    struct Part {
      uint16_t message;
      const char* notWritten;
      size_t slot;  // in the ".tsc"
      std::optional<std::string> name;
      std::string file;
      std::vector<uint8_t> bytes;
    };
    std::array<Part, 3> parts{{{505, kMapNotWritten, GameFilesDescription::MapFile, Event(504), {}, {}},
                               {508, kObjectListNotWritten, GameFilesDescription::ObjectLayoutFile, Event(507), {}, {}},
                               {511, kScnNotWritten, GameFilesDescription::ScenarioSettingsFile, Event(510), {}, {}}}};
    const auto refuse = [&](const std::string& why) {
      for (const Part& part : parts)
        if (part.name) root_.SetSettingString(part.message, part.notWritten);
      root_.SetSettingString(514, std::string(kTscNotWritten) + why);
      return false;
    };
    if (Nameless(name)) return refuse("no name before the extension: " + name);
    for (Part& part : parts) {
      if (!part.name) continue;
      if (Nameless(*part.name)) return refuse("no name before the extension: " + *part.name);
      part.file = sys::PathWithTypedName(*part.name);
    }
    const std::string tscFile = sys::PathWithTypedName(name);
    const std::string folder = fs::path(tscFile).parent_path().string();

    GameMap* map = root_.reactionLinks.editorMap;
    Part& mapPart = parts[0];
    if (mapPart.name) {
      if (map) mapPart.bytes = map->FileBytes(map->revision + 1);
      if (mapPart.bytes.empty())
        return refuse(*mapPart.name + ": the map holds more terrain objects than a map file takes");
    }
    Part& objectPart = parts[1];
    if (objectPart.name) {
      if (root_.unitTable) objectPart.bytes = root_.unitTable->ObjectListBytes();
      if (objectPart.bytes.empty()) return refuse(*objectPart.name + ": the object list cannot be written");
    }
    // The ".scn" names itself (relative to the level's folder, as the writer stores names),
    // so a level saved under a new name no longer claims the ".scn" it was made from.
    Part& scnPart = parts[2];
    ScenarioSettings savedHeader;
    if (scnPart.name) {
      ScenarioSettings header = game_->EditableScenario();
      std::error_code ec;
      header.scenarioFileName = fs::absolute(scnPart.file, ec).lexically_normal().string();
      if (!ec) scnPart.bytes = ScnFileBytes(header, folder, savedHeader);
      if (scnPart.bytes.empty()) return refuse(*scnPart.name + ": a name in the level settings is too long");
    }

    // The six names: those saved now, the rest as the level names them, which must be there.
    GameFilesDescription description = game_->Files();
    description.path = tscFile;
    std::array<const std::vector<uint8_t>*, GameFilesDescription::kSlotCount> written{};
    for (const Part& part : parts) {
      if (!part.name) continue;
      std::error_code ec;
      description.entries[part.slot].name = fs::absolute(part.file, ec).lexically_normal().string();
      written[part.slot] = &part.bytes;
    }
    const LevelDescriptor level = EditorMap::CopyFileNameSettings(root_);
    static constexpr std::array<size_t, GameFilesDescription::kSlotCount> kDescriptorSlots{
        LevelDescriptor::kMap,     LevelDescriptor::kTileSet,  LevelDescriptor::kClasses,
        LevelDescriptor::kObjects, LevelDescriptor::kCommands, LevelDescriptor::kScenario};
    for (size_t slot = 0; slot < kDescriptorSlots.size(); ++slot) {
      if (written[slot]) continue;
      const std::string& named = level.names[kDescriptorSlots[slot]];
      const std::string file = Locate(named);
      std::error_code ec;
      if (file.empty() || !fs::is_regular_file(file, ec)) return refuse("missing: " + named);
      description.entries[slot].name = fs::absolute(file, ec).lexically_normal().string();
    }
    const std::vector<uint8_t> tscBytes = TscFileBytes(description, tscFile, written);
    if (tscBytes.empty()) return refuse(name + ": a file's name is too long to keep in it");

    std::vector<sys::FileToWrite> files;
    const auto asText = [](const std::vector<uint8_t>& bytes) {
      return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    for (const Part& part : parts)
      if (part.name) files.push_back({part.file, asText(part.bytes)});
    files.push_back({tscFile, asText(tscBytes)});
    size_t failed = 0;
    if (!sys::WriteFilesTogether(files, failed)) {
      const int error = errno;
      return refuse(sys::PathAsText(files[failed].path) + ": " + platform::FileWriteProblem(error));
    }

    if (mapPart.name) {
      ++map->revision;
      root_.SetSettingString(496, *mapPart.name);
    }
    if (objectPart.name) root_.SetSettingString(506, *objectPart.name);
    if (scnPart.name) {
      game_->EditableScenario() = std::move(savedHeader);
      root_.SetSettingString(GameSettingIndex::kScenarioFileName, game_->Scenario().scenarioFileName);
      root_.SetSettingString(509, *scnPart.name);
    }
    root_.SetSettingString(512, name);
    if (root_.reactionLinks.levels) root_.reactionLinks.levels->Refresh();
    return true;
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
