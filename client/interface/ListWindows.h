// The list windows: `UI_List` (one text row per item, picked with the left button, scrolled a
// row at a time at a configured rate), `UI_MultiColumnList` (a grid of icons), the folder
// choosers and the main menu's lists (profiles, campaign levels, saved games, network games,
// lobby seats, scenario files) with the campaign pictures.
//
// A list reads the mouse, the design size, font 0 and the skin's colours from its root, and
// what it shows from the root's reaction links at every draw, so a rescan shows at once.
//
// Index: UI_List; UI_MultiColumnList; choosers; menu lists; server rows; building.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "interface/InterfaceRoot.h"
#include "session/FileList.h"

struct GameListEntry;

// The setting numbers a list reports to (0: none).
struct ListSettings {
  uint16_t selection = 0;
  uint16_t scrollUp = 0;
  uint16_t scrollDown = 0;
  uint16_t text = 0;
};

class UI_List : public UI_BuiltInWindowBase {
 public:
  UI_List(InterfaceRoot& root, ListSettings settings);

  void OnLeftButtonDown(bool /*doubleClick*/) override { SelectItem(ItemAtMouse()); }
  // Item i's text for the text setting; empty by default and outside the items.
  virtual std::string GetItemText(int32_t /*i*/) { return {}; }

  // The row under the mouse, or -1: outside the list, below the last drawn row, past the
  // items, or with no line height.
  int32_t ItemAtMouse() const;
  // Selects i (-1: none): the selection setting := whether one is, the text setting := its text.
  void SelectItem(int32_t i);
  // One row, at most `ListScrollSpeed` rows a second (read at each scroll; below 1 counts as 1).
  void ScrollUp();
  void ScrollDown();
  // One page; nothing without items, at the top (up) or when the rest fits (down).
  void PageUp();
  void PageDown();

  // Font 0's size; `fixedLineHeight` when it is not negative (a root without fonts).
  float LineHeight() const;
  // The rows of `texts` in (x, y, w, h): scroll clamp and settings, the scroll indicator, the
  // selected row's bar, the hovered row's shadow, the texts (each up to its first zero byte).
  // Without graphics only the layout and the settings are done.
  void DrawListRows(const std::vector<std::string_view>& texts, float x, float y, float w, float h);

  WindowRect rect;
  int32_t firstRow = 0;
  int32_t visibleRows = 0;
  int32_t itemCount = -1;
  int32_t selected = -1;
  uint32_t lastScrollMs = 0;
  ListSettings settings;
  // Milliseconds, wrapping (the monotonic clock; tests inject theirs).
  std::function<uint32_t()> clock;
  float fixedLineHeight = -1.0f;

 protected:
  // The mouse as fractions of `area` (0, 0 when the design size is not positive); false when
  // the area is empty or not finite.
  bool MouseFractions(const WindowRect& area, double& fx, double& fy) const;
  // Steps of the drawing that need no GL: store the rectangle and count, visible rows, the
  // scroll clamp and the scroll settings. Returns the line height (0 or less: nothing to draw).
  float LayOut(int32_t n, float x, float y, float w, float h);
  // The slanted scroll indicator in the skin's third colour; nothing without items or while
  // every row is in view.
  void DrawScrollIndicator(float x, float y, float w, float lineHeight) const;
  // Selection beyond the items: none, and its settings cleared.
  void DropSelectionBeyond(int32_t n);
  bool Drawable() const;
  uint32_t Now() const;

  InterfaceRoot& root_;
};

// A grid of entries (the level editor's selectors derive from it). The list's rows are grid
// rows; the selection setting holds the selected entry id.
class UI_MultiColumnList : public UI_List {
 public:
  UI_MultiColumnList(InterfaceRoot& root, ListSettings settings, uint16_t cellSizeSetting, uint16_t gapSetting);

  void OnLeftButtonDown(bool /*doubleClick*/) override { SelectEntry(EntryAt(EntryAtMouse())); }
  void Draw(float x, float y, float w, float h) override;
  // The entry index under the mouse, or -1.
  int32_t EntryAtMouse() const;
  void SelectEntryAt(int32_t index) { SelectEntry(EntryAt(index)); }

  virtual void SelectEntry(int32_t id) = 0;
  virtual void DrawEntry(int32_t id, float x, float y, float w, float h) = 0;
  // The entry id at an index; an index that is not listed gives entry 0's id.
  virtual int32_t EntryAt(int32_t index) = 0;
  virtual int32_t EntryCount() = 0;

  float bottomLimit = 0.0f;
  int32_t entryCount = 0;
  int32_t columns = 1;
  float cellSize = 0.0f;
  float gap = 0.0f;
  uint16_t cellSizeSetting = 0;
  uint16_t gapSetting = 0;

 protected:
  // Steps 1-4 without GL; false when the step is 0 or less or not finite (nothing drawn).
  bool LayOutGrid(float x, float y, float w, float h);
  float Step() const { return cellSize + gap; }
};

// --- Choosers

// Folder names of `folder` as a folder chooser lists them: "." and ".." first as the folder
// scan gives them, the rest ignoring letter case.
std::vector<std::string> ChooserFolderNames(const std::string& folder);
// "<folder>/<name>" relative to the current folder ("./levels/x.scn"), never cut.
std::string ChooserPath(const std::string& folder, const std::string& name);

class UI_FileChooser : public UI_List {
 public:
  static constexpr uint16_t kFolderSetting = 361;
  static constexpr uint16_t kExtensionSetting = 362;
  explicit UI_FileChooser(InterfaceRoot& root);
  void FillFromFolder();
  std::string GetItemText(int32_t i) override;
  void Draw(float x, float y, float w, float h) override;
  const std::vector<std::string>& Names() const { return names_; }

 private:
  std::string folder_;
  std::vector<std::string> names_;
};

class UI_DirectoryChooser : public UI_List {
 public:
  static constexpr uint16_t kFolderSetting = 352;
  explicit UI_DirectoryChooser(InterfaceRoot& root);
  void FillFromFolder();
  std::string GetItemText(int32_t i) override;
  void Draw(float x, float y, float w, float h) override;
  const std::vector<std::string>& Names() const { return names_; }

 private:
  std::string folder_;
  std::vector<std::string> names_;
};

// --- The main menu's lists (their rows come from the root's reaction links)

class UI_PlayerProfile : public UI_List {
 public:
  explicit UI_PlayerProfile(InterfaceRoot& root) : UI_List(root, {159, 228, 229, 0}) {}
  void Draw(float x, float y, float w, float h) override;
};

class UI_SavedGames : public UI_List {
 public:
  explicit UI_SavedGames(InterfaceRoot& root) : UI_List(root, {173, 228, 229, 0}) {}
  void Draw(float x, float y, float w, float h) override;
};

class UI_ScenarioFiles : public UI_List {
 public:
  explicit UI_ScenarioFiles(InterfaceRoot& root) : UI_List(root, {189, 228, 229, 0}) {}
  void Draw(float x, float y, float w, float h) override;
};

// The current campaign's levels the profile has reached, and the next: min(progress + 1,
// level count) rows; none without a current campaign.
class UI_CampaignLevel : public UI_List {
 public:
  explicit UI_CampaignLevel(InterfaceRoot& root) : UI_List(root, {203, 228, 229, 0}) {}
  void Draw(float x, float y, float w, float h) override;
  static int32_t RowCount(const class ProfileManager* profiles);
};

// The texts of one row of the network games' list.
struct ServerRowText {
  std::string status;    // "in-progress", "-", "%d", either with " (private)"
  std::string players;   // "%d/%d"
  std::string scenario;  // without folder and ".tsc"/".sts"; over 38 bytes: 37 and "..."
  std::string gameName;  // at most 31 bytes; over 24: 23 and "..."
  bool inProgress = false;
};
ServerRowText FormatServerRow(const GameListEntry& entry);

class UI_ServerList : public UI_List {
 public:
  static constexpr uint16_t kJoinable = 200;
  explicit UI_ServerList(InterfaceRoot& root) : UI_List(root, {kJoinable, 228, 229, 0}) {}
  void Draw(float x, float y, float w, float h) override;
  void OnLeftButtonDown(bool doubleClick) override;

 private:
  // A selection past the games is dropped; a game in progress cannot be joined (200 false).
  void CheckSelection();
};

// The seats of the lobby, up to the last one with a line, with a mark in the seat's colour
// and a green bar when ready.
class UI_SelectPlayers : public UI_List {
 public:
  explicit UI_SelectPlayers(InterfaceRoot& root) : UI_List(root, {201, 228, 229, 0}) {}
  void Draw(float x, float y, float w, float h) override;
};

// The campaigns side by side as pictures; the hovered one (or the current one) shows its
// second picture.
class UI_CampaignSelect : public UI_BuiltInWindowBase {
 public:
  static constexpr uint16_t kChosen = 202;
  explicit UI_CampaignSelect(InterfaceRoot& root) : root_(root) {}
  void Draw(float x, float y, float w, float h) override;
  void OnLeftButtonDown(bool doubleClick) override;
  // The hover from the mouse over the stored rectangle, unless a campaign is current or 202
  // holds a choice (then the current campaign, or none), or `click` asks for the campaign
  // under the mouse whatever was chosen before.
  void UpdateHover(bool click = false);

  WindowRect rect;
  int32_t campaignCount = 0;
  int32_t hovered = -1;

 private:
  InterfaceRoot& root_;
};

// The slot of the k-th campaign that exists (pictures counted in slot order); -1 beyond.
int32_t CampaignSlotOfDrawn(const class ProfileManager& profiles, int32_t k);

// Builds the list windows of the root's mode (menu lists in the main menu; saved games and
// the choosers always), in the id table's order.
void BuildListWindows(InterfaceRoot& root);

// The list window of a built-in id, or null.
UI_List* ListWindow(const InterfaceRoot& root, uint32_t id);

// The profile list's chosen row := the profile in use (none without one), so that the list
// marks the profile the page names as current, as a click on its row would.
void ChooseProfileInUse(InterfaceRoot& root);

// `StartScenarioFromList`: without a chosen row nothing, except that hosting online says to
// choose a scenario first (199); else stop the engine, select the level, leave the campaign
// and host it: online (password 179, game name 178, public 208; failure: 199 := "Could not
// start Tidewarden Engine server"), or alone with request 3.
inline constexpr const char* kChooseScenarioToHost =
    "Choose a scenario on the \"Start a scenario\" page first";
void StartScenarioFromList(InterfaceRoot& root, bool online);
// `RequestSelectedPlayerNumber`: the seat chosen in the seat list, asked of the session.
void RequestSelectedPlayerNumber(InterfaceRoot& root);
