// Screen changes of the client.
#include "platform/startup/ClientProgram.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "config/Configuration.h"
#include "host/FileText.h"
#include "interface/ConsoleCommands.h"
#include "interface/EditorReactions.h"
#include "interface/GameSettingsView.h"
#include "interface/ListWindows.h"
#include "platform/Gamma.h"
#include "panels/Minimap.h"
#include "panels/Timeline.h"
#include "panels/UnitPanelControls.h"
#include "session/CampaignFlow.h"
#include "session/LoadingScreen.h"
#include "session/PendingRequest.h"
#include "sound/SoundSystem.h"
#include "sys/FatalError.h"
#include "sys/Text1252.h"
#include "world/GameMap.h"
#include "world/ModelDrawing.h"
#include "world/UnitModelSet.h"
#include "world/UnitTable.h"

namespace {

std::string FormatFraction(float value) { return FormatSettingFloat(value); }

// The main menu's one line for a chosen file that would not open: its name and why. The
// opening's text is a fixed first line, then "<path>: <reason>"; the path becomes the name.
std::string NotOpenedText(const std::string& file, const std::string& error) {
  const size_t lineEnd = error.find('\n');
  std::string reason = lineEnd == std::string::npos ? error : error.substr(lineEnd + 1);
  // The reason names the file by its bytes or, from the engine's readers, by its letters.
  for (const std::string& named : {file, sys::TextFromFileName(file)})
    if (reason.compare(0, named.size() + 2, named + ": ") == 0) {
      reason.erase(0, named.size() + 2);
      break;
    }
  // Another file the reason begins with goes by its name alone: the menu gives the line one
  // row, and the folders of an install or a home would push the reason itself off it.
  if (const size_t colon = reason.find(": "); colon != std::string::npos) {
    const std::string_view named(reason.data(), colon);
    const size_t firstSlash = named.find('/'), lastSlash = named.rfind('/');
    if (firstSlash != std::string_view::npos && named.substr(0, firstSlash).find(' ') == std::string_view::npos)
      reason.erase(0, lastSlash + 1);
  }
  return ShownFileName(file) + " cannot be opened: " + OneLineReason(reason);
}

GameSessionSettings SessionSettings(const Configuration& config) {
  GameSessionSettings settings;
  settings.localServerPort = config.LocalServerPort;
  settings.engineServerPort = config.EngineServerPort;
  settings.sendBufferSize = config.SendBufferSize;
  settings.gameServerPort = config.GameServerPort;
  settings.gameQueryPort = config.GameQueryPort;
  settings.userDataFolder = config.userDataFolder;
  return settings;
}

}  // namespace

ClientProgram::ClientProgram(Configuration& config, int32_t localPlayer)
    : configuration(config), profiles(std::make_unique<ProfileManager>(config.userDataFolder, ".")) {
  // The session outlives every screen; the root it writes settings into is rebuilt with each
  // screen, so each call looks for the current one.
  SessionLinks links;
  links.pendingRequest = &PendingRequest;
  links.configuration = &config;
  links.setNumber = [this](uint16_t index, int32_t value) {
    if (root) root->SetSettingInt(index, value);
  };
  links.setText = [this](uint16_t index, const std::string& text) {
    if (root) root->SetSettingString(index, text);
  };
  // Lobby chat lines go to the current screen's console output.
  links.chatLine = [this](const std::string& line) {
    Note("chat " + line);
    if (root) Console::Print(*root, line.substr(0, Console::kMaxText - 1) + "\n");
  };
  session = std::make_unique<GameSession>(SessionSettings(config), localPlayer, std::move(links));
  session->gameOutcome = [this]() -> std::optional<std::pair<uint16_t, uint16_t>> {
    if (!game) return std::nullopt;
    const LocalPlayerState& player = game->LocalPlayer();
    return std::make_pair(player.defeatMask, player.victoryMask);
  };
  std::error_code error;
  startFolder = std::filesystem::current_path(error).string();
  session->observer = [this](const std::string& call) { Note(call); };
  // Every game this program opens loads its world into the program.
  ClientGame::SetWorldLoader([this](ClientGame& opened, std::string& error) { return LoadWorld(opened, error); });
}

ClientProgram::~ClientProgram() {
  observer = nullptr;  // whoever watched may be gone already
  ReturnToMenuReset();
  ClientGame::SetWorldLoader(nullptr);
  // The cached model set holds GL objects and sounds: freed while the context and the sound
  // system still exist (the program ends before both).
  UnitModelSet::FreeCached();
  // The live program ends while its GL context is still current.
  if (buildLiveRoot && profiles) FreeCampaignTextures(profiles->Campaign());
  // The session's links reach the root and the game: it goes while they are still members.
  session.reset();
}

void ClientProgram::UploadCampaignPictures() {
  if (!buildLiveRoot || !profiles || !profiles->HasCampaign()) return;
  if (!UploadCampaignTextures(profiles->Campaign())) Note("campaign pictures not uploaded");
}

void ClientProgram::FollowConfiguredGamma() {
  std::optional<std::string> stored = configuration.Find("Gamma");
  if (!stored) return;
  if (!gammaFollowed_) {
    gammaFollowed_ = std::move(stored);
    return;
  }
  if (*stored == *gammaFollowed_) return;
  configuration.Gamma = static_cast<float>(config_numbers::ParseDouble(*stored));
  platform::SetGammaRamp(configuration.Gamma);
  gammaFollowed_ = std::move(stored);
}

void ClientProgram::RestoreStartFolder() const {
  std::error_code error;
  if (!startFolder.empty()) std::filesystem::current_path(startFolder, error);
}

void ClientProgram::DrawLoading(float fraction) {
  Note("DrawLoadingScreen base " + FormatFraction(LoadingProgressBase) + " span " +
       FormatFraction(LoadingProgressSpan) + " at " + FormatFraction(fraction));
  DrawLoadingScreen(fraction);
}

std::unique_ptr<ClientGame> ClientProgram::OpenGame(const std::string& file, bool campaign, bool network,
                                                    std::string* error) {
  Note("ClientGame " + file + (campaign ? " campaign" : "") + (network ? " network" : "") + " at " +
       FormatFraction(LoadingProgressBase));
  std::unique_ptr<ClientGame> opened;
  if (!error) {
    opened = ClientGame::OpenOrExit(file, campaign, network, editor != nullptr);
  } else if (opened = ClientGame::Open(file, campaign, network, *error, editor != nullptr); !opened) {
    return nullptr;
  }
  // A saved state of a level inside the profile's campaigns continues that campaign.
  std::vector<size_t> levelCounts;
  if (profiles->HasCampaign())
    for (const CampaignRecord& record : profiles->Campaign().campaigns) levelCounts.push_back(record.levels.size());
  if (opened->AdoptSavedCampaignLevel(levelCounts))
    profiles->SetCurrent(static_cast<int16_t>(opened->SavedCampaign()), static_cast<int16_t>(opened->SavedLevel()));
  opened->SetScenario(session->Scenario(), session->localPlayer);
  BuildUnitTable(*opened);
  // The game's sounds play at its own speed from the start, not at the one the last game
  // was left at.
  if (sounds) sounds->SetPitch(static_cast<float>(opened->rate * opened->speedFactor));
  return opened;
}

bool ClientProgram::LoadWorld(ClientGame& opened, std::string& error) {
  FreeWorld();
  const auto& entries = opened.Files().entries;
  const std::string& folder = opened.Folder();
  // Textures and models go to GL only in the live program (its context is current).
  std::unique_ptr<GameMap> loaded =
      GameMap::LoadScenarioMap(folder, entries[GameFilesDescription::MapFile].name,
                               entries[GameFilesDescription::TileSet].name, buildLiveRoot, error);
  if (!loaded) return false;
  UnitModelSetOptions options;
  options.uploads = buildLiveRoot;
  options.sound = sounds;
  uint32_t revision = 0;
  UnitModelSet* models =
      UnitModelSet::GetOrLoad(filetext::Resolve(folder, entries[GameFilesDescription::ObjectClassFile].name), folder,
                              loaded.get(), session->Scenario().typeTableValue, options, revision, error);
  if (!models) return false;
  map = std::move(loaded);
  unitModels = models;
  return true;
}

void ClientProgram::BuildUnitTable(ClientGame& opened) {
  if (!map || !unitModels) return;
  unitTypes = std::make_unique<world::ModelSetUnitTypes>(*unitModels);
  const uint32_t players = static_cast<uint32_t>(std::max(0, opened.Scenario().PlayerCount()));
  units = std::make_unique<world::UnitTable>(map->Width(), map->Height(), map->LevelCount(), players, unitTypes.get(),
                                             &opened.LocalPlayer(), opened.Scenario().setup);
  const GameMap* ground = map.get();
  units->SetTerrain([ground](int32_t x, int32_t y) { return ground->GroundHeight(x, y); }, map->LevelHeight());
  units->SetSound(sounds, &opened);
  opened.LocalPlayer().SetUnitLookup(units.get());
}

void ClientProgram::FreeWorld() {
  if (root) {
    // The commands and the game view of a root still standing no longer read the world that goes.
    root->commandLinks = {};
    root->gameMap = nullptr;
    root->unitTable = nullptr;
  }
  if (game) game->LocalPlayer().SetUnitLookup(nullptr);
  if (gameOutlet) gameOutlet->SetUnitTable(nullptr);
  if (units) {
    units->SetOutlet(nullptr);
    units->StopUnitSounds();
  }
  units.reset();
  unitTypes.reset();
  unitModels = nullptr;
  // The cached model set forgets the map as it dies.
  map.reset();
}

std::string ClientProgram::GameSkin() const {
  std::string custom = configuration.GetString("CustomSkinFile");
  if (!custom.empty()) return custom;
  return game ? game->SkinFile() : std::string("skins/game.skn");
}

void ClientProgram::BuildRoot(const std::string& skin) {
  const WindowGeometry window = Geometry();
  Note("InterfaceRoot " + skin + " at " + FormatFraction(LoadingProgressBase));
  if (!buildLiveRoot) {
    root = std::make_unique<InterfaceRoot>(window.width, window.height, skin, window.left, window.top, 1.0f);
  } else {
    // The drawable's size with origin 0, 0; a skin or font failure ends the program with 1.
    std::string error;
    // The game's own sounds hold the ids from 1 up; the skin's follow them.
    const int firstSoundId = game && unitModels ? 1 + unitModels->SoundCount() : 1;
    root = InterfaceRoot::Create(window.width, window.height, skin, 0, 0, 1.0f, &configuration, sounds, game != nullptr,
                                 error, [this](float fraction) { DrawLoading(fraction); },
                                 static_cast<uint16_t>(firstSoundId));
    if (!root) sys::Fatal("Error loading skin file", error, 1);
  }
  if (game) {
    root->localPlayer = &game->LocalPlayer();
    root->gameMap = map.get();
    root->unitTable = units.get();
    root->levelEditor = editor.get();
    gameOutlet = std::make_unique<ProgramGameOutlet>(*root, sounds, profiles.get());
    game->SetOutlet(gameOutlet.get());
    if (units) {
      gameOutlet->SetUnitTable(units.get());
      units->SetOutlet(gameOutlet.get());
    }
    ShowOpenedGame(*root, *game, *session);
    if (editor) EditorReactions::ShowLevelFileNames(*root, *game);
    if (editor && map) EditorReactions::ShowMapParameters(*root, *map);
    if (editor && units && unitModels) LoadEditorUnits();
    LoadCommandButtons();
    panels::BuildUnitPanels(*root);
    PrepareGameView();
    panels::BuildTimelineWindow(*root, static_cast<uint32_t>(std::max(configuration.PastCommandMessageDisplayTime, 0)));
    panels::BuildMinimapWindow(*root, buildLiveRoot ? map.get() : nullptr, unitModels,
                               static_cast<uint32_t>(std::max(configuration.PastCommandMessageDisplayTime, 0)));
  }
  // The menu lists the profiles as the folder holds them now: one made or removed while the
  // client ran (by another client, or copied in) shows when the menu comes back.
  if (!game) profiles->Rescan();
  // Whether a profile is selected, and its name.
  root->SetSettingBool(157, profiles->SelectedIndex() >= 0 ? 1 : 0);
  root->SetSettingString(158, profiles->SelectedName());
  root->SetSettingString(SettingIndex::kCampaignError, profiles->CampaignError());
  LinkReactions();
  // A new menu's profile list marks the profile in use (after a start or a game).
  ChooseProfileInUse(*root);
  // The camera's start position (its ceiling and set-up came with the game view's
  // preparation) until the world shows the local player's units: the level's start for that
  // player, so that a saved game whose player has no unit left opens there too, else the map's
  // centre.
  if (game && map && units && buildLiveRoot) {
    int32_t x = static_cast<int32_t>(map->Width() / 2), y = static_cast<int32_t>(map->Height() / 2), level = 0;
    const std::string& objectList = game->Files().entries[GameFilesDescription::ObjectLayoutFile].name;
    if (!editor && unitModels && !objectList.empty())
      units->LevelStartCell(filetext::Resolve(game->Folder(), objectList), unitModels->types,
                            game->LocalPlayer().LocalPlayer(), x, y, level);
    root->PlaceCameraAtStart(x, y, level);
  }
}

void ClientProgram::LoadEditorUnits() {
  // The editor has no engine: its units come from the scenario's object list, kept where
  // the file puts them so that an unedited level saves unchanged.
  const std::string& name = game->Files().entries[GameFilesDescription::ObjectLayoutFile].name;
  if (name.empty()) return;
  std::string error;
  if (!units->LoadPlacedUnitsFile(filetext::Resolve(game->Folder(), name), unitModels->types, error))
    Note("object list not read: " + error);
  // Without the preview of a player's sight (251) the whole map is in view.
  const Setting* preview = root->SettingAt(251);
  units->ShowSightPreview(preview && preview->GetBool());
  if (buildLiveRoot) units->UploadGridTexture();
}

void ClientProgram::LoadCommandButtons() {
  root->commandLinks = {units.get(), unitModels, map ? &map->grid : nullptr, &game->Scenario(), game.get()};
  // The command file is the scenario's AI script file; its icons lie beside it. A game whose
  // file cannot be read has no command buttons.
  const std::string& name = game->Files().entries[GameFilesDescription::AIScriptFile].name;
  if (name.empty()) return;
  const uint32_t typeCount = unitModels ? static_cast<uint32_t>(unitModels->types.types.size()) : 0;
  std::string error;
  if (!root->LoadCommandFilePath(filetext::Resolve(game->Folder(), name), game->Folder(), typeCount, buildLiveRoot,
                                 error))
    Note("no command buttons: " + error);
}

void ClientProgram::LinkReactions() {
  ReactionLinks& links = root->reactionLinks;
  links.session = session.get();
  links.engineLink = networkClient.get();
  links.game = game.get();
  links.levelEditor = editor != nullptr;
  links.editorMap = editor ? map.get() : nullptr;
  links.profiles = profiles.get();
  links.webService = session->Web();
  links.communityChat = &session->Chat();
  if (!levels) levels = std::make_unique<LevelList>();
  if (!game) levels->Refresh();
  links.levels = levels.get();
  links.profileSelected = [this] {
    UploadCampaignPictures();
    // The next start selects it again; none in use (the one in use deleted) is kept too.
    RememberChosenProfile();
    // A game hosted or joined from the menu seats the player under the profile's name.
    session->profileName = profiles->SelectedName();
  };
  links.timeTargetingBegins = [this] {
    if (panels::UI_Timeline* timeline = panels::TimelineWindow(*root)) timeline->TargetingBegan();
  };
  links.renderTerrainTexture = [this] {
    panels::UI_Map* minimap = panels::MinimapWindow(*root);
    return minimap != nullptr && minimap->RenderTerrainTexture();
  };
  // The speed setting starts as the game's speed, so a skin's empty start value asks for
  // no change.
  if (game)
    if (Setting* speed = root->SettingAt(48)) speed->SetFloatRaw(game->rate);
}

void ClientProgram::StartClocks() {
  if (!game) return;
  Note(editor ? "StartClocks editor" : "StartClocks");
  game->StartClocks(editor != nullptr);
  if (!editor && networkClient) {
    session->ConnectToEngine(*networkClient, game->Files());
    game->SetEngine(networkClient.get());
    // A link to this program's own engine closes because the engine ended, and a joined
    // game's when the host's engine is gone: the player reads that, not a lost server.
    game->linkEndText = [this](const std::string& linkError) {
      return session ? session->LinkEndText(linkError) : std::string();
    };
  }
}

void ClientProgram::ReturnToMenuReset() {
  Note("ReturnToMenuReset");
  editor.reset();
  if (root) {
    root->localPlayer = nullptr;
    root->gameMap = nullptr;
    root->unitTable = nullptr;
    root->levelEditor = nullptr;
  }
  if (game) game->SetOutlet(nullptr);
  FreeWorld();
  gameOutlet.reset();
  root.reset();
  // The game's sounds go with it: every channel below the interface's stops and the pitch
  // returns to 1.0 (the menu's sounds do not play at the speed the game was left at).
  if (game && sounds) sounds->ReleaseSounds(0, 0);
  game.reset();
  networkClient.reset();
}

void ClientProgram::SelectRememberedProfile() {
  // A name from the file is used only as a typed one would be; a profile gone since leaves
  // play under none ("default") without a word.
  const std::optional<std::string> remembered = configuration.Find(kChosenProfileKey);
  if (!remembered || !ProfileManager::ProfileNameProblem(*remembered).empty()) return;
  if (!profiles->SelectProfileByName(*remembered)) return;
  session->profileName = profiles->SelectedName();
  UploadCampaignPictures();
}

void ClientProgram::RememberChosenProfile() {
  const std::string name = profiles->SelectedIndex() >= 0 ? profiles->SelectedName() : std::string();
  // Saved with the menu's settings: a configuration.ini that cannot be written is said where
  // the settings' failures are (the console and the menu's pages), not dropped without a word.
  if (!root || !root->Store()) {
    if (configuration.Find(kChosenProfileKey) != name) configuration.Set(kChosenProfileKey, name);
    return;
  }
  root->StoreConfigurationValue(kChosenProfileKey, name);
  root->SavePersistentSettings();
}

void ClientProgram::OpenFirstScreen(const std::string* file, bool editorFlag) {
  SelectRememberedProfile();
  if (!file) {
    ShowMainMenu();
  } else {
    networkClient = std::make_unique<MessageClient>();
    if (editorFlag) editor = std::make_unique<LevelEditorState>();
    session->SetScenarioFile(*file);
    LoadingProgressSpan = 0.5f;
    LoadingProgressBase = 0.0f;
    game = OpenGame(session->ScenarioFile(), false, false);
    LoadingProgressBase = 0.5f;
    BuildRoot(editor ? std::string("skins/LevelEditor.skn") : GameSkin());
  }
  RestoreStartFolder();
  StartClocks();
}

bool ClientProgram::KeepFirstGameOrShowMenu() {
  if (!game || editor) return true;
  const std::string name = std::filesystem::path(session->ScenarioFile()).filename().string();
  const int32_t player = session->LocalPlayer();
  const int32_t players = session->Scenario().PlayerCount();
  std::string reason;
  if (player < 0 || player >= players) {
    reason = name + " has no player " + std::to_string(player) + ": its players are 0 to " +
             std::to_string(std::max(players - 1, 0)) + ".";
  } else if (!networkClient || !networkClient->IsConnected()) {
    reason = "No engine on port " + std::to_string(session->EngineServerPort()) + " for " + name +
             ": start it from this menu.";
  } else {
    return true;
  }
  Note("first game left: " + reason);
  ReturnToMenuReset();
  ShowMainMenu();
  root->SetSettingString(SettingIndex::kEngineLaunchError, reason);
  return false;
}

void ClientProgram::RunPendingRequest() {
  const int32_t code = PendingRequest;
  if (code == RequestCode::kNone) return;
  Note("RunPendingRequest " + std::to_string(code));
  switch (code) {
    case RequestCode::kSavedGame:
    case RequestCode::kCampaignLevel:
    case RequestCode::kScenario:
    case RequestCode::kHostedGame:
    case RequestCode::kJoinedGame:
      StartGame(code);
      break;
    case RequestCode::kMainMenu:
      ShowMainMenu();
      PendingRequest = RequestCode::kNone;
      break;
    case RequestCode::kLevelEditor:
      OpenLevelEditor();
      break;
    case RequestCode::kQuit:
      Quit();
      break;
    default:
      PendingRequest = RequestCode::kNone;
      break;
  }
}

void ClientProgram::StartGame(int32_t code) {
  std::string campaignFile;
  if (code == RequestCode::kCampaignLevel) {
    // A current level outside the profile's campaign has nothing to open: back to the main
    // menu instead.
    std::optional<std::string> level = profiles->CurrentLevelPath();
    if (!level) {
      Note("campaign level out of range");
      ShowMainMenu();
      PendingRequest = RequestCode::kNone;
      return;
    }
    campaignFile = std::move(*level);
  }
  const bool network = code == RequestCode::kHostedGame || code == RequestCode::kJoinedGame;
  if (!network) session->StopEngine();
  if (network) session->CloseLobbyConnection();
  ReturnToMenuReset();
  LoadingProgressBase = 0.0f;
  DrawLoading(0.0f);
  networkClient = std::make_unique<MessageClient>();
  LoadingProgressSpan = 1.0f / 3.0f;
  std::optional<std::string> launchError;
  if (code == RequestCode::kCampaignLevel) session->SetScenarioFile(campaignFile);
  ApplyProfileToSession(*profiles, *session);
  if (code != RequestCode::kJoinedGame) launchError = session->LaunchEngine(network);
  if (launchError && *launchError == GameSession::kLaunchAbandoned) {
    // The window was closed (or a quit signal came) while the engine loaded: nothing more is
    // opened, the program ends.
    Quit();
    PendingRequest = RequestCode::kNone;
    return;
  }
  if (launchError && *launchError == GameSession::kLoadFailed) {
    // A saved game the engine refused would open as its scenario's bare board with no
    // engine behind it: the main menu says instead which file it was and why. The file
    // stays as it is.
    const std::string refusal =
        ClientGame::SavedStateRefusal(session->ScenarioFile(), EnginePlayerMask(session->connectionPlayer, network));
    if (!refusal.empty()) {
      Note("saved state refused: " + refusal);
      ShowMainMenu();
      root->SetSettingString(SettingIndex::kEngineLaunchError, refusal);
      PendingRequest = RequestCode::kNone;
      return;
    }
  }
  LoadingProgressSpan = 1.0f / 3.0f;
  LoadingProgressBase = 1.0f / 3.0f;
  // A file chosen on the menu that cannot be opened (gone since the list was read, damaged)
  // leaves the player on the main menu, which says which file and why, instead of ending
  // the program.
  std::string openError;
  const std::string file = code == RequestCode::kCampaignLevel ? campaignFile : session->ScenarioFile();
  game = OpenGame(file, code == RequestCode::kCampaignLevel, network, &openError);
  RestoreStartFolder();
  if (!game) {
    Note("game not opened: " + openError);
    ShowMainMenu();
    root->SetSettingString(SettingIndex::kEngineLaunchError, NotOpenedText(file, openError));
    PendingRequest = RequestCode::kNone;
    return;
  }
  LoadingProgressSpan = 1.0f / 3.0f;
  LoadingProgressBase = 2.0f / 3.0f;
  BuildRoot(GameSkin());
  if (launchError) root->SetSettingString(SettingIndex::kEngineLaunchError, *launchError);
  StartClocks();
  PendingRequest = RequestCode::kNone;
}

void ClientProgram::ShowMainMenu() {
  session->StopEngine();
  // No lobby is open on the main menu: the seats of the last game or lobby are gone with it
  // (the console's /who and the online page's seat list show none).
  session->ClearPlayers();
  ReturnToMenuReset();
  LoadingProgressSpan = 2.0f;
  LoadingProgressBase = 0.0f;
  DrawLoading(0.0f);
  networkClient = std::make_unique<MessageClient>();
  BuildRoot("skins/menu.skn");
}

void ClientProgram::OpenLevelEditor() {
  session->StopEngine();
  ReturnToMenuReset();
  editor = std::make_unique<LevelEditorState>();
  const std::string file = EditorLevelFile.value_or(std::string());
  EditorLevelFile.reset();
  session->SetScenarioFile(file);
  LoadingProgressSpan = 0.5f;
  LoadingProgressBase = 0.0f;
  std::optional<LevelDescriptor> newLevel = std::move(EditorNewLevel);
  EditorNewLevel.reset();
  std::string newLevelError;
  if (!file.empty()) {
    // A level whose files do not all open (its map or tile set gone) leaves the main menu
    // naming it, as a new level that cannot be made does.
    game = OpenGame(file, false, false, &newLevelError);
    if (!game) newLevelError = NotOpenedText(file, newLevelError);
  } else if (newLevel) {
    game = OpenNewLevel(*newLevel, newLevelError);
  } else {
    Note("CreateEmptyLevel");
    game = ClientGame::CreateEmptyLevel();
  }
  RestoreStartFolder();
  if (!game) {
    // A level that does not open, or a new level that cannot be made, leaves the main menu
    // showing why.
    Note("new level not made: " + newLevelError);
    ShowMainMenu();
    root->SetSettingString(520, newLevelError);
    PendingRequest = RequestCode::kNone;
    return;
  }
  LoadingProgressBase = 0.5f;
  BuildRoot("skins/LevelEditor.skn");
  StartClocks();
  PendingRequest = RequestCode::kNone;
}

void ClientProgram::Quit() {
  session->StopEngine();
  session->RemovePortMappings();
  // The loop ends after this frame; its shut-down restores the display mode and gamma.
  quitRequested = true;
}
