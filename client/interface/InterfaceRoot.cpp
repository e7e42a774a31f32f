// The interface root's GL-free core.
//
// Index: shared record helpers; construction and BuildFromSkin; settings setters and
// persistence; windows (GetWindowRect, HitTestWindows); ApplySettingChanges and the script
// interpreter; input handlers.
#include "interface/InterfaceRoot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "bytes/ByteReader.h"
#include "config/Configuration.h"
#include "interface/ConsoleCommands.h"
#include "interface/ConsoleWindows.h"
#include "interface/EditorBrushes.h"
#include "interface/ScriptLayout.h"
#include "platform/Cursor.h"
#include "platform/Keys.h"
#include "session/LevelEditorState.h"
#include "session/LocalPlayerState.h"
#include "sound/SoundSystem.h"
#include "sys/Clock.h"
#include "sys/Text1252.h"

// --- Shared record helpers

bool IsDragBeyondThreshold(int32_t x, int32_t y, int32_t pressX, int32_t pressY, int32_t threshold) {
  // The differences are taken in 64 bits, so they cannot overflow: x = INT32_MAX with pressX =
  // INT32_MIN gives 4294967295 rather than a wrapped negative value.
  const int64_t dx = int64_t{x} - pressX;
  const int64_t dy = int64_t{y} - pressY;
  // Beyond 2^16 on either axis the square alone exceeds any 32-bit threshold.
  if (dx > 65536 || dx < -65536 || dy > 65536 || dy < -65536) return true;
  // The threshold is compared with the squared distance and the test is strict. A press at
  // (100,100) and a mouse at (103,104) give 9 + 16 = 25, which counts as a drag for a threshold of
  // 16 but not for 25.
  return dx * dx + dy * dy > int64_t{threshold};
}

// Both bounds are inclusive and the flag must be nonzero. State 4 or 7 passes, while state 8 or a
// zero flag fails.
bool IsGameStateFourToSeven(uint8_t flag, uint8_t state) { return flag != 0 && state >= 4 && state <= 7; }

namespace {

// Names that can stand as a configuration.ini key.
bool PersistableName(const std::optional<std::string>& name) {
  // An absent name, an empty name, or a name that starts with '#' is refused before any character
  // search.
  if (!name || name->empty() || (*name)[0] == '#') return false;
  // The explicit length of 4 puts the NUL into the searched set. The plain literal would end at
  // the NUL and search only '=', CR and LF.
  return name->find_first_of(std::string_view("=\r\n\0", 4)) == std::string::npos;
}

// Text as configuration.ini can hold it on one line.
std::string OneLine(std::string_view text) {
  // CR, LF and NUL are dropped and every other byte is kept in order, so "a\r\nb" becomes "ab".
  std::string line;
  line.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n' && c != '\0') line.push_back(c);
  return line;
}

// Every type other than kFloat and kString counts as numeric, so integer arithmetic and comparison
// apply to all such types.
bool IsNumericType(uint8_t type) { return type != Setting::kFloat && type != Setting::kString; }

// The arithmetic is done in uint32_t, where it wraps modulo 2^32. INT32_MAX plus 1 therefore comes
// back as INT32_MIN instead of overflowing a signed value.
int32_t WrapAdd(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t WrapSub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
int32_t WrapMul(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
// A zero divisor gives 0. INT32_MIN / -1 would overflow, so it returns INT32_MIN, the same value
// the wrapping helpers would give.
int32_t SafeDiv(int32_t a, int32_t b) {
  if (b == 0) return 0;
  if (a == std::numeric_limits<int32_t>::min() && b == -1) return a;
  return a / b;
}
int32_t SafeMod(int32_t a, int32_t b) {
  // A divisor of -1 always gives a remainder of 0, and answering it directly avoids the
  // overflowing INT32_MIN % -1.
  if (b == 0 || b == -1) return 0;
  return a % b;
}

// A point on the line through (lo, p0) and (hi, p1); p0 when the range is empty.
double MapRange(double v, double lo, double hi, double p0, double p1) {
  // When hi equals lo the range is empty, and returning p0 avoids dividing by zero.
  if (hi == lo) return p0;
  // The result is not clamped, so a v outside [lo, hi] extrapolates. MapRange(5, 0, 10, 100, 200)
  // gives 150, and MapRange(20, 0, 10, 100, 200) gives 300.
  return p0 + (p1 - p0) * (v - lo) / (hi - lo);
}

}  // namespace

// --- Construction

InterfaceRoot::InterfaceRoot(int32_t width, int32_t height, std::string skinFile, int32_t x, int32_t y, float scale,
                             size_t skinSettingCount)
    : screenWidth_(width),
      screenHeight_(height),
      skinFile_(std::move(skinFile)),
      viewportX_(x),
      viewportY_(y),
      scale_(scale),
      settings_(std::max(skinSettingCount, kMinimumSettingCount)),
      named_(settings_.size()),
      persistent_(settings_.size()),
      windows_(1) {
  // The game camera covers the whole screen. windows_ starts with only the root record, and
  // BuildFromSkin resizes it.
  gameCamera.SetViewport(x, y, width, height);
  // Mouse and press anchor both start at the screen centre, for example (512, 384) on a 1024x768
  // screen, so a drag test made before any move sees no distance.
  mouseX = pressX = width / 2;
  mouseY = pressY = height / 2;
}

// Pending configuration changes are saved before graphics and command buttons are released.
InterfaceRoot::~InterfaceRoot() {
  // This only writes when a value changed since the last save (storeDirty_).
  SavePersistentSettings();
  ReleaseGraphics();
  ReleaseCommandButtons();
  // Targets made for a root that built no skin graphics (a context was current then).
  if (screenCopyTexture != 0 || gameCamera.textureFrameBuffer != 0 || shadowCamera.textureFrameBuffer != 0)
    ReleaseWorldRenderTargets();
}

void InterfaceRoot::BuildFromSkin(const ::SkinFile& skin, Configuration* store) {
  store_ = store;
  // The screen size is clamped to at least 1, so the aspect derivations below never divide by
  // zero.
  const int32_t screenW = std::max(screenWidth_, 1);
  const int32_t screenH = std::max(screenHeight_, 1);
  designWidth_ = skin.designWidth;
  designHeight_ = skin.designHeight;
  // Derived in 64 bits and kept to what a design size field holds.
  if (designWidth_ == 0)
    designWidth_ = static_cast<int32_t>(std::min<int64_t>(int64_t{designHeight_} * screenW / screenH, 65535));
  // A missing design side is derived from the other side and the screen aspect. Height 600 on a
  // 1280x720 screen gives 600*1280/720 = 1066. If both sides are 0, both stay 0.
  if (designHeight_ == 0)
    designHeight_ = static_cast<int32_t>(std::min<int64_t>(int64_t{designWidth_} * screenH / screenW, 65535));
  // Parameters the time line divides by: 0 becomes 1.
  timelineFirst = std::max<uint16_t>(skin.timelineFirst, 1);
  // Zero is raised to 1 here as well, since the time line divides by this value.
  timelineSecond = std::max<uint16_t>(skin.timelineSecond, 1);
  timelineColour = skin.timelineColour;
  unitListFirst = skin.unitListFirst;
  unitListSecond = skin.unitListSecond;
  messageCapacity = skin.messageCapacity;

  // The window count is widened before adding one, and the previous windows are discarded. Slot 0
  // is the root and skin window n sits at index n.
  windows_.assign(size_t{skin.windowCount} + 1, WindowRecord{});
  // The root takes the design size, so children anchored to it resolve in design units.
  windows_[0].width = static_cast<float>(designWidth_);
  windows_[0].height = static_cast<float>(designHeight_);

  // The table is never smaller than kMinimumSettingCount. assign resets every setting the
  // constructor or an earlier build made, along with the named and persistent flags.
  const size_t count = std::max<size_t>(skin.settingCount, kMinimumSettingCount);
  settings_.assign(count, Setting{});
  named_.assign(count, 0);
  persistent_.assign(count, 0);
  // Windows and timers refer to statements by their byte offset into this copy, so it must not
  // change between script runs.
  script_ = skin.script;
  hintText_.clear();
  // Only the texture count is kept. AnimationFrame uses it to reject frames whose texture index is
  // past the loaded textures.
  textureCount_ = skin.textures.size();
  for (size_t i = 0; i < SkinFile::kAnimationCount; ++i) {
    animationFrames_[i] = skin.animations[i].frames;  // a negative count read no frames
    animationPeriods_[i] = skin.animations[i].periodMs;
  }

  // Start values.
  SetSettingBool(1, 1);
  // The start values are written while persistent_ is still all zero, so none of them is
  // persisted. A skin definition with the same number later replaces the value. The aspect test
  // gives 0 for 1280/1024 = 1.25 and 1 for 1920/1080 = 1.78.
  SetSettingBool(79, static_cast<double>(screenWidth_) / screenH > 1.49 ? 1 : 0);
  for (size_t index : {160, 161, 162, 163, 178, 179, 190}) SetSettingString(index, "");
  SetSettingInt(112, 40);
  SetSettingInt(113, 80);
  SetSettingInt(114, 80);
  SetSettingBool(45, 1);
  SetSettingBool(53, 0);
  SetSettingBool(275, 1);
  SetSettingFloat(102, 7.0f);
  SetSettingString(352, ".");
  SetSettingString(361, ".");
  SetSettingString(362, "*");
  // 376 the folder the client was started in, 377 the per-user data folder (the menu's file
  // choosers start there: replays are "<377>/replays").
  std::error_code noFolder;
  // The error_code overload makes a failed lookup give an empty path instead of throwing.
  SetSettingString(376, std::filesystem::current_path(noFolder).string());
  // Without a store the folder setting is empty text.
  SetSettingString(377, store ? store->userDataFolder : std::string());
  for (size_t index : {496, 506, 509, 512, 516, 517, 518}) SetSettingString(index, "");
  SetSettingFloat(473, 5000.0f);
  SetSettingFloat(474, 0.0f);
  SetSettingFloat(475, 90.0f);
  SetSettingFloat(476, 0.0f);
  // Every binding table starts empty. Key statements 56–67 fill the tables again when the script
  // runs.
  for (KeyBindingTable& table : keyTables) table = KeyBindingTable{};
  keyDown.fill(0);
  // This forces the first ApplySettingChanges to run the script and the reactions.
  settingsChanged = true;

  // Definitions: beyond the table dropped, a repeated number replaces the earlier one.
  for (const SkinSettingDefinition& definition : skin.definitions) {
    // A definition whose number lies past the table is ignored. For a repeated number the later
    // definition overwrites the name, the flags and the value.
    if (definition.number >= settings_.size()) continue;
    Setting& setting = settings_[definition.number];
    setting.number = definition.number;
    // Only settings flagged here are found by SetNamedSettingString and GetNamedSettingString.
    named_[definition.number] = definition.Named() ? 1 : 0;
    persistent_[definition.number] = 0;  // the start value below is not written back
    setting.SetName(definition.name);
    std::string start;
    // A stored value is used only when the definition is persistent, a store exists and the name
    // can stand as a key. In every other case the start text is empty.
    if (definition.Persistent() && store_ && PersistableName(setting.Name())) {
      if (std::optional<std::string> stored = store_->Find(definition.name)) {
        // A stored value that spans several lines is joined into one line.
        start = OneLine(*stored);
      } else {
        // A persistent key missing from the store is added empty and marks the store dirty, so the
        // save at the end of the build writes it.
        store_->SetWithoutSaving(definition.name, "");
        storeDirty_ = true;
      }
    }
    // Every defined setting gets text as its start value, either the stored line or an empty one.
    setting.SetStringRaw(start);
    // The flag is set only after the start value, so from here on every SetSetting call on this
    // number writes back to the store.
    persistent_[definition.number] = definition.Persistent() ? 1 : 0;
  }
  // These values come after the definitions, so they replace whatever a definition loaded for
  // these numbers.
  SetSettingString(176, "Win32");
  SetSettingString(177, "1.1.0.0");
  SetSettingString(158, "default");

  // Parents: out of range or in a cycle become the root.
  const size_t windowCount = windows_.size();
  for (size_t i = 1; i < windowCount; ++i) {
    // Window i takes its parent from skin.parents[i - 1]. A window with no entry hangs from the
    // root.
    const uint16_t parent = i - 1 < skin.parents.size() ? skin.parents[i - 1] : 0;
    // A parent index past the last window falls back to the root.
    windows_[i].parent = parent < windowCount ? parent : 0;
  }
  // A chain without a cycle reaches the root within windowCount steps. A window still away from
  // the root after windowCount + 1 steps is in a cycle, or leads into one, and is reattached to
  // the root. With 1→2 and 2→1, window 1 is reattached, after which 2→1→0 ends normally.
  for (size_t i = 1; i < windowCount; ++i) {
    size_t at = i;
    size_t steps = 0;
    while (at != 0 && steps <= windowCount) {
      at = windows_[at].parent;
      ++steps;
    }
    if (at != 0) windows_[i].parent = 0;
  }
  // The console first: a save that fails is said on it, and said only once.
  EnsureConsoleWindows(*this);
  SavePersistentSettings();  // the keys this root added
}

// On failure LoadSkinFile fills error and the current skin, settings and windows stay as they
// were.
bool InterfaceRoot::BuildFromSkinFile(Configuration* store, std::string& error) {
  ::SkinFile skin;
  if (!LoadSkinFile(skinFile_, skin, error)) return false;
  BuildFromSkin(skin, store);
  return true;
}

// --- Settings

Setting* InterfaceRoot::SettingAt(size_t index) { return index < settings_.size() ? &settings_[index] : nullptr; }

// An index past the table reads as false.
bool InterfaceRoot::SettingBool(size_t index) const { return index < settings_.size() && settings_[index].GetBool(); }

// Callers check the index against the table first, because persistent_ is indexed here without a
// bound check.
void InterfaceRoot::Persist(size_t index, std::string_view text) {
  if (!store_ || !persistent_[index]) return;
  const Setting& setting = settings_[index];
  if (!PersistableName(setting.Name())) return;
  // The key is only written when the one-line text differs from what the store holds.
  StoreConfigurationValue(*setting.Name(), OneLine(text));
}

// The dirty flag is cleared before saving, so a failed save is not retried until another value
// changes the store.
void InterfaceRoot::SavePersistentSettings() {
  if (!storeDirty_ || !store_) return;
  storeDirty_ = false;
  const bool saved = store_->Save();
  // A file that cannot be written is said once (until a save succeeds again), on the console
  // and on stderr, and stands in its message setting for the skin to show until a save works:
  // the changed settings then hold only until the program ends.
  // The console and the skin show text, so they name the file by its letters; stderr has its
  // name as it is on disk.
  const auto sentence = [](const std::string& file) {
    return "Settings could not be saved to " + file + "; they hold until Vorlen ends";
  };
  if (!saved) {
    // The console and skin version names the file through sys::TextFromFileName, while stderr gets
    // the raw path.
    const std::string shown = sentence(sys::TextFromFileName(store_->Path()));
    // Consecutive failures print nothing new. The message setting is still assigned each time, but
    // an equal text leaves it unchanged.
    if (!storeUnwritable_) {
      std::fputs((sentence(store_->Path()) + "\n").c_str(), stderr);
      Console::Print(*this, shown + "\n");
    }
    SetSettingString(SettingIndex::kSettingsNotSaved, shown);
  } else if (storeUnwritable_) {
    SetSettingString(SettingIndex::kSettingsNotSaved, "");
  }
  // A successful save clears the flag, so the next failure is reported again.
  storeUnwritable_ = !saved;
}

void InterfaceRoot::StoreConfigurationValue(std::string_view key, std::string_view value) {
  if (!store_) return;
  const std::optional<std::string> stored = store_->Find(key);
  // An unchanged value leaves storeDirty_ alone, so no needless save follows.
  if (stored && *stored == value) return;
  store_->SetWithoutSaving(key, value);
  storeDirty_ = true;
}

// An index past the table, or a setting with no text, is ignored.
void InterfaceRoot::SetSettingString(size_t index, std::string_view text) {
  Setting* setting = SettingAt(index);
  if (!setting) return;
  const std::string* current = setting->GetString();
  if (!current) return;  // a text setting without a text
  // Truncation happens before the comparison, so a text that matches in its first kMaxTextLength
  // bytes counts as unchanged. The truncated text is also what gets persisted.
  if (text.size() > kMaxTextLength) text = text.substr(0, kMaxTextLength);
  if (*current == text) return;
  setting->SetStringRaw(text);
  settingsChanged = true;
  Persist(index, text);
}

void InterfaceRoot::SetSettingNull(size_t index) {
  // Clearing does not set settingsChanged and writes nothing to the store.
  if (Setting* setting = SettingAt(index)) setting->Clear();
}

void InterfaceRoot::SetSettingFloat(size_t index, float value) {
  Setting* setting = SettingAt(index);
  if (!setting) return;
  // The values are compared as doubles. NaN is never equal to anything, so assigning NaN marks a
  // change on every call, but NaN is never persisted.
  if (static_cast<double>(setting->GetFloat()) == static_cast<double>(value)) return;  // NaN always changes
  setting->SetFloatRaw(value);
  settingsChanged = true;
  if (!std::isnan(value)) Persist(index, config_numbers::FormatFloat(value));
}

void InterfaceRoot::SetSettingBool(size_t index, uint8_t value) {
  Setting* setting = SettingAt(index);
  const bool truth = value != 0;
  // Only truth matters, so value 2 against a stored 1 is no change. The stored integer is always 0
  // or 1.
  if (!setting || setting->GetBool() == truth) return;
  setting->SetIntRaw(truth ? 1 : 0);
  settingsChanged = true;
  Persist(index, truth ? "1" : "0");
}

void InterfaceRoot::SetSettingInt(size_t index, int32_t value) {
  Setting* setting = SettingAt(index);
  if (!setting) return;
  // The command page rebuilds the command buttons even when unchanged.
  if (index == SettingIndex::kCommandPage) {
    // The value is stored and persisted only when it differs, but the buttons are rebuilt on every
    // call.
    const bool changed = setting->GetInt() != value;
    setting->SetIntRaw(value);
    if (changed) {
      settingsChanged = true;
      Persist(index, config_numbers::FormatInt(value));
    }
    RebuildCommandButtons();
    return;
  }
  if (setting->GetInt() == value) return;
  setting->SetIntRaw(value);
  settingsChanged = true;
  Persist(index, config_numbers::FormatInt(value));
}

void InterfaceRoot::SetNamedSettingString(std::string_view name, std::string_view text) {
  // This is a linear scan that acts on the first named setting with the name. Unnamed settings and
  // unknown names do nothing.
  for (size_t index = 0; index < settings_.size(); ++index)
    if (named_[index] && settings_[index].Name() && *settings_[index].Name() == name) {
      SetSettingString(index, text);
      return;
    }
}

std::optional<std::string> InterfaceRoot::GetNamedSettingString(std::string_view name) {
  for (size_t index = 0; index < settings_.size(); ++index)
    if (named_[index] && settings_[index].Name() && *settings_[index].Name() == name) {
      const std::string* text = settings_[index].GetString();
      // A named setting without text returns nullopt, the same as no match.
      if (!text) return std::nullopt;
      return *text;
    }
  return std::nullopt;
}

// Text longer than kMaxHintLength is cut. The hint also serves as the console's input line.
void InterfaceRoot::SetHintText(std::string_view text) { hintText_.assign(text.substr(0, kMaxHintLength)); }

// The shown frame is the last one, in array order, whose startMs is strictly below the elapsed
// time, and frame 0 is the default. With frames at 0, 100 and 200 ms, 150 ms shows frame 1 and 100
// ms shows frame 0. Looping with a 300 ms period maps 450 ms to 150 ms.
const SkinSpriteFrame* InterfaceRoot::AnimationFrame(size_t index, uint32_t elapsedMs, bool looping) const {
  if (index >= SkinFile::kAnimationCount || animationFrames_[index].empty()) return nullptr;
  const std::vector<SkinSpriteFrame>& frames = animationFrames_[index];
  if (looping && animationPeriods_[index] != 0) elapsedMs %= animationPeriods_[index];
  size_t shown = 0;
  for (size_t i = 0; i < frames.size(); ++i)
    if (frames[i].startMs < elapsedMs) shown = i;
  // A frame whose texture index is at or past the loaded count yields nullptr.
  return frames[shown].texture < textureCount_ ? &frames[shown] : nullptr;
}

// --- Windows

WindowRect InterfaceRoot::GetWindowRect(size_t index) const {
  // An index past the windows gives the default rectangle.
  if (index >= windows_.size()) return {};
  // The chain from the window up to the root (parents were made acyclic when built).
  size_t chain[64];
  // longChain is used only when a chain is deeper than the 64 stack slots. On the first overflow
  // it takes a copy of those slots.
  std::vector<size_t> longChain;
  size_t depth = 0;
  // The depth bound stops the walk even if the parent links were changed after the build.
  for (size_t at = index; at != 0 && depth <= windows_.size(); at = windows_[at].parent) {
    if (depth < std::size(chain)) {
      chain[depth] = at;
    } else {
      if (longChain.empty()) longChain.assign(chain, chain + depth);
      longChain.push_back(at);
    }
    ++depth;
  }
  auto at = [&](size_t i) { return longChain.empty() ? chain[i] : longChain[i]; };

  const WindowRecord& root = windows_[0];
  WindowRect rect{root.x, root.y, root.width, root.height};
  // The walk runs from the topmost ancestor down to the window, and each level resolves against
  // the rectangle its parent just got.
  for (size_t i = depth; i-- > 0;) {
    const WindowRecord& w = windows_[at(i)];
    const WindowRect parent = rect;
    // Position is the window's offset plus the parent's origin plus the anchor fraction times the
    // parent's size, computed in double. Parent x 100 and width 200, with offset 10 and anchor
    // 0.5, gives 210.
    rect.x = static_cast<float>((static_cast<double>(w.x) + parent.x) + static_cast<double>(w.anchorX) * parent.width);
    rect.y = static_cast<float>((static_cast<double>(w.y) + parent.y) + static_cast<double>(w.anchorY) * parent.height);
    rect.width = w.width;
    rect.height = w.height;
    // A negative width stretches the window to its parent's right edge, less |width| - 1. With the
    // parent's right edge at 300, x at 210 and width -11, the width is 300 - 210 - 10 = 80.
    if (rect.width < 0.0f)
      rect.width = static_cast<float>((static_cast<double>(parent.x) + parent.width) - rect.x +
                                      (static_cast<double>(w.width) + 1.0));
    if (rect.height < 0.0f)
      rect.height = static_cast<float>((static_cast<double>(parent.y) + parent.height) - rect.y +
                                       (static_cast<double>(w.height) + 1.0));
  }
  return rect;
}

double InterfaceRoot::DesignMouseX() const {
  // Screen pixels are scaled to design units. Pixel 640 on a 1280-wide screen with design width
  // 800 gives 400.
  return static_cast<double>(mouseX) * designWidth_ / std::max(screenWidth_, 1);
}

double InterfaceRoot::DesignMouseY() const {
  return static_cast<double>(mouseY) * designHeight_ / std::max(screenHeight_, 1);
}

// Every window is tested in index order and the last hit wins, so later windows count as being on
// top. A result of 0 means no window was hit.
uint16_t InterfaceRoot::HitTestWindows() const {
  const double mx = DesignMouseX();
  const double my = DesignMouseY();
  uint16_t hit = 0;
  for (size_t i = 0; i < windows_.size(); ++i) {
    const WindowRecord& w = windows_[i];
    // Windows with no definition, or with storedFlag set, never take the mouse.
    if (w.definition == WindowRecord::kNone || w.storedFlag) continue;
    // Zero-sized windows are skipped unless a size animation is pending on them.
    if ((w.width == 0.0f || w.height == 0.0f) && w.sizeAnimation == WindowRecord::kNone) continue;
    WindowRect r = GetWindowRect(i);
    uint8_t kind = 0, id = 0;
    const UI_BuiltInWindowBase* builtIn = nullptr;
    // Only windows defined by statement 18 can extend their hit height through their built-in
    // object.
    if (r.height > 0.0f && DefinitionKind(i, kind, id) && kind == 18) builtIn = GetBuiltInWindow(id);
    if (builtIn) r.height = std::max(r.height, builtIn->HitHeight(r.height));
    // The bounds are strict, so a point on an edge misses. SelectWindow's inside test includes the
    // edges.
    if (r.x < mx && mx < static_cast<double>(r.x) + r.width && r.y < my && my < static_cast<double>(r.y) + r.height)
      hit = static_cast<uint16_t>(i);
    else if (builtIn && r.width > 0.0f && mx >= static_cast<double>(r.x) + r.width && builtIn->HitsBeyondRightEdge(mx, my))
      hit = static_cast<uint16_t>(i);
  }
  return hit;
}

// With no window under the mouse the game view counts as hovered. Otherwise the window must be
// defined by statement 18 with id 1.
bool InterfaceRoot::OverGameView() const {
  const uint16_t w = HitTestWindows();
  if (w == 0) return true;
  const uint32_t definition = windows_[w].definition;
  if (definition >= script_.size()) return false;
  ByteReader reader(script_.data() + definition, script_.size() - definition);
  const uint8_t kind = reader.U8();
  const uint8_t id = reader.U8();
  // A definition cut short by the script's end fails the Ok() check and counts as not the game
  // view.
  return reader.Ok() && kind == 18 && id == 1;
}

// --- ApplySettingChanges and the interpreter

void InterfaceRoot::ApplySettingChanges(uint32_t nowMs) {
  // Timed statements fire on every call, even when no setting changed.
  RunTimedStatements(nowMs);
  if (inGame && updateHoveredCommandInfo) updateHoveredCommandInfo();
  // A differing value here sets settingsChanged and so lets the rest run.
  SetSettingBool(SettingIndex::kAlliesLines, inGame && localPlayer != nullptr && localPlayer->AlliesPanelHasLines() ? 1 : 0);
  if (!settingsChanged) return;
  // The flag is cleared before the script runs. Any setting the script or the reactions change
  // sets it again, so the next call runs everything once more, until a pass changes nothing.
  settingsChanged = false;

  // Raw stores set neither settingsChanged nor the store, so these derived values never cause
  // another pass on their own.
  auto store = [this](size_t index, int32_t value) {
    if (Setting* s = SettingAt(index)) s->SetIntRaw(value);
  };
  store(18, targeting && pendingCommandKind == 2 ? 1 : 0);
  store(19, targeting && pendingCommandKind == 3 ? 1 : 0);
  store(17, CommandKindAwaited(4, 7) ? 1 : 0);
  store(16, SettingBool(SettingIndex::kQueueKeepLevel) || CommandKindAwaited(4, 7) ? 1 : 0);
  store(SettingIndex::kDragBeyondThreshold,
        leftButtonDown && pressActive && IsDragBeyondThreshold(mouseX, mouseY, pressX, pressY, dragThreshold) ? 1 : 0);
  // The order is fixed: derived values first, then the script, then the reset of click pulses
  // 9–15, then the built-in reactions, then the save.
  RunScript(nowMs);
  RunSettingsReactionsStart();
  BuiltInReactions::Run(*this);
  SavePersistentSettings();
}

// Each window holds at most one pending timed statement, and it fires once sys::NotBefore judges
// the due time reached.
void InterfaceRoot::RunTimedStatements(uint32_t nowMs) {
  for (WindowRecord& w : windows_) {
    if (w.timedStatement == WindowRecord::kNone || !sys::NotBefore(nowMs, w.dueMs)) continue;
    const uint32_t at = w.timedStatement;
    // The slot is cleared before the statement runs, so it fires once. The script arms it again on
    // a later pass.
    w.timedStatement = WindowRecord::kNone;
    // The statement is read from the script again and needs three bytes: the opcode and the
    // setting number.
    if (size_t{at} + 3 > script_.size()) continue;
    ByteReader reader(script_.data() + at, script_.size() - at);
    const uint8_t opcode = reader.U8();
    const uint16_t setting = reader.U16();
    if (opcode == 44) SetSettingBool(setting, 1);
    if (opcode == 45) SetSettingBool(setting, 0);
  }
}

void InterfaceRoot::RunSettingsReactionsStart() {
  auto store = [this](size_t index, int32_t value) {
    if (Setting* s = SettingAt(index)) s->SetIntRaw(value);
  };
  // Pulses set by the input handlers are cleared only after a script run, so a script sees each
  // click as true for exactly one pass.
  for (size_t index = 9; index <= 15; ++index) store(index, 0);  // 12 and 15 too: pulses of one click
  for (size_t index = 27; index <= 30; ++index) store(index, 1);
  if (!inGame) {
    // Outside a game these settings are held at 0 on every changed frame.
    for (size_t index : {17, 18, 19, 34, 35, 41, 42, 43, 44, 88, 89, 90, 91, 92, 93, 96, 97, 98, 99, 100, 128, 129,
                         240, 276, 277, 278, 279})
      store(index, 0);
  }
}

// One run of the script: decodes each statement in place, bounded by the script's end.
class InterfaceRoot::ScriptRun {
 public:
  // The mouse is converted to design units once, so every statement in the run sees the same
  // position.
  ScriptRun(InterfaceRoot& root, uint32_t nowMs)
      : root_(root), script_(root.script_), now_(nowMs), mx_(root.DesignMouseX()), my_(root.DesignMouseY()) {}

  // A statement is a condition count, that many 16-bit conditions, an opcode, then its operands.
  // The low 15 bits of a condition name a setting and the top bit requires it false: 0x0005 holds
  // when setting 5 is true, 0x8005 when it is false. All conditions must hold.
  void Run() {
    // The hovered window is fixed at the start of the run, so window changes made by statements do
    // not move it until the next run.
    hovered_ = root_.HitTestWindows();
    // Until the first window statement, the statements act on the root window.
    current_ = 0;
    size_t pos = 0;
    const size_t size = script_.size();
    while (pos < size) {
      ByteReader reader(script_.data() + pos, size - pos);
      const uint8_t conditionCount = reader.U8();
      bool holds = true;
      for (uint8_t i = 0; i < conditionCount; ++i) {
        const uint16_t condition = reader.U16();
        const bool truth = root_.SettingBool(condition & 0x7FFF);
        if ((condition & 0x8000) ? truth : !truth) holds = false;
      }
      const uint8_t opcode = reader.U8();
      if (reader.Failed()) return;  // a cut statement ends the run
      const size_t opcodeAt = pos + reader.Position() - 1;
      const size_t operandAt = opcodeAt + 1;
      const std::optional<size_t> operandSize =
          script_layout::OperandSize(opcode, script_.data() + operandAt, size - operandAt);
      if (!operandSize) return;
      if (opcode == 46) {
        ByteReader block(script_.data() + operandAt, 2);
        const uint16_t length = block.U16();
        // Opcode 46 opens a block whose length follows it. When its conditions hold, execution
        // continues inside the block; otherwise BlockSkip(length) jumps past it.
        pos = holds ? operandAt + 2 : operandAt + script_layout::BlockSkip(length);
        continue;
      }
      // Each statement gets a reader bounded to its own operands, so it cannot read into the next
      // statement.
      if (holds) Execute(opcode, opcodeAt, ByteReader(script_.data() + operandAt, *operandSize));
      pos = operandAt + *operandSize;
    }
  }

 private:
  // This value is past any window index, so Current() returns null until another window is
  // selected.
  static constexpr size_t kNoWindow = SIZE_MAX;

  WindowRecord* Current() { return current_ < root_.windows_.size() ? &root_.windows_[current_] : nullptr; }

  // Settings beyond the table read as integer 0.
  const Setting& Read(uint16_t index) {
    if (index < root_.settings_.size()) return root_.settings_[index];
    scratch_.Clear();
    return scratch_;
  }
  // Writes through the scratch setting are lost.
  Setting& ReadMutable(uint16_t index) {
    if (index < root_.settings_.size()) return root_.settings_[index];
    scratch_.Clear();
    return scratch_;
  }
  uint8_t TypeOf(uint16_t index) { return Read(index).Type(); }
  // The text of a setting (numbers converted in place); empty for none.
  std::string_view TextOf(uint16_t index) {
    // The view points into the setting's own storage, so callers that then write a setting copy it
    // into text_ first.
    const std::string* text = ReadMutable(index).GetString();
    return text ? std::string_view(*text) : std::string_view();
  }
  // Indexes past the table are ignored. No change flag is set and nothing is persisted.
  void StoreRaw(uint16_t index, int32_t value) {
    if (index < root_.settings_.size()) root_.settings_[index].SetIntRaw(value);
  }

  // The shared kWindowFlag, kWindowFloat and kWindowSmallInt settings act as variables of the
  // current window. They are saved into the window being left (never the root) and loaded from the
  // one selected.
  void SelectWindow(uint16_t window) {
    if (WindowRecord* previous = Current(); previous && current_ != 0) {
      previous->storedFlag = root_.SettingBool(SettingIndex::kWindowFlag) ? 1 : 0;
      previous->storedFloat = Read(SettingIndex::kWindowFloat).GetFloat();
      previous->storedSmallInt = static_cast<int8_t>(Read(SettingIndex::kWindowSmallInt).GetInt());
    }
    current_ = window;
    WindowRecord* w = Current();
    if (!w) {  // none until the next window statement
      current_ = kNoWindow;
      StoreRaw(SettingIndex::kMouseInWindow, 0);
      StoreRaw(SettingIndex::kWindowUnderMouse, 0);
      StoreRaw(SettingIndex::kWindowFlag, 0);
      return;
    }
    // Unlike HitTestWindows, this inside test includes the edges.
    const WindowRect r = root_.GetWindowRect(window);
    const bool inside = r.x <= mx_ && mx_ <= static_cast<double>(r.x) + r.width && r.y <= my_ &&
                        my_ <= static_cast<double>(r.y) + r.height;
    StoreRaw(SettingIndex::kMouseInWindow, inside ? 1 : 0);
    StoreRaw(SettingIndex::kWindowUnderMouse, window == hovered_ ? 1 : 0);
    StoreRaw(SettingIndex::kWindowFlag, w->storedFlag ? 1 : 0);
    root_.SetSettingFloat(SettingIndex::kWindowFloat, w->storedFloat);
    root_.SetSettingInt(SettingIndex::kWindowSmallInt, w->storedSmallInt);
  }

  void Arithmetic(uint8_t opcode, uint16_t dst, uint16_t a, uint16_t b) {
    // Opcode 76 always works on integers and opcode 79 always on floats. Any other opcode uses
    // integers only when both operands are numeric, so int 7 / int 2 gives 3 while int 7 / float 2
    // gives 3.5.
    const bool integers = opcode == 76 || (opcode != 79 && IsNumericType(TypeOf(a)) && IsNumericType(TypeOf(b)));
    if (integers) {
      const int32_t x = Read(a).GetInt();
      const int32_t y = Read(b).GetInt();
      int32_t result = 0;
      switch (opcode) {
        case 72: result = WrapAdd(x, y); break;
        case 73: result = WrapSub(x, y); break;
        case 74: result = WrapMul(x, y); break;
        case 75: result = SafeDiv(x, y); break;
        case 76: result = SafeMod(x, y); break;
        case 77: result = std::max(x, y); break;
        case 78: result = std::min(x, y); break;
      }
      root_.SetSettingInt(dst, result);
      return;
    }
    const float x = Read(a).GetFloat();
    const float y = Read(b).GetFloat();
    float result = 0.0f;
    switch (opcode) {
      case 72: result = x + y; break;
      case 73: result = x - y; break;
      case 74: result = x * y; break;
      // Float division by zero follows IEEE rules and gives an infinity or NaN. No guard is
      // applied.
      case 75: result = x / y; break;
      case 77: result = std::max(x, y); break;
      case 78: result = std::min(x, y); break;
      case 79: result = std::pow(x, y); break;
    }
    root_.SetSettingFloat(dst, result);
  }

  void Compare(uint8_t opcode, uint16_t dst, uint16_t a, uint16_t b) {
    const uint8_t ta = TypeOf(a), tb = TypeOf(b);
    int order = 0;  // <0, 0, >0; 2 for unordered (NaN)
    // Two texts compare only for equality (88) and inequality (93). The ordering opcodes on texts
    // fall through to the float path.
    if ((opcode == 88 || opcode == 93) && ta == Setting::kString && tb == Setting::kString) {
      const std::string_view x = TextOf(a);
      const std::string_view y = TextOf(b);
      order = x == y ? 0 : 1;
    } else if (IsNumericType(ta) && IsNumericType(tb)) {
      const int32_t x = Read(a).GetInt(), y = Read(b).GetInt();
      order = x < y ? -1 : (x > y ? 1 : 0);
    } else {
      const float x = Read(a).GetFloat(), y = Read(b).GetFloat();
      // A NaN operand gives order 2. After that only opcode 93 is true, so NaN == NaN is false and
      // NaN != NaN is true.
      order = x < y ? -1 : (x > y ? 1 : (x == y ? 0 : 2));
    }
    bool result = false;
    switch (opcode) {
      case 88: result = order == 0; break;
      case 89: result = order == -1; break;
      case 90: result = order == -1 || order == 0; break;
      case 91: result = order == 1; break;
      case 92: result = order == 1 || order == 0; break;
      case 93: result = order != 0; break;
    }
    root_.SetSettingBool(dst, result ? 1 : 0);
  }

  // Both-numeric operands test their integer values and anything else tests floats. A NaN float
  // counts as true.
  bool Truth(uint16_t a, uint16_t b, bool both) {
    if (IsNumericType(TypeOf(a)) && IsNumericType(TypeOf(b))) {
      const bool x = Read(a).GetInt() != 0, y = Read(b).GetInt() != 0;
      return both ? (x && y) : (x || y);
    }
    const bool x = Read(a).GetFloat() != 0.0f, y = Read(b).GetFloat() != 0.0f;
    return both ? (x && y) : (x || y);
  }

  // Each key has four slots per table. Binding fills the first empty slot or the slot that already
  // holds the setting, so binding twice does not duplicate. With four other settings bound,
  // nothing happens. Unbinding clears the first slot holding the setting.
  void Bind(size_t table, std::string_view keyName, uint16_t setting, bool bind) {
    if (keyName.empty()) return;  // an empty name binds nothing
    const uint8_t key = platform::ParseKeyName(keyName);
    std::array<uint16_t, 4>& slots = root_.keyTables[table][key];
    if (bind) {
      for (uint16_t& slot : slots)
        if (slot == 0 || slot == setting) {
          slot = setting;
          return;
        }
    } else {
      for (uint16_t& slot : slots)
        if (slot == setting) {
          slot = 0;
          return;
        }
    }
  }

  // Offset is the mouse distance in design units from the window's left or top edge. The fraction
  // (offset - p0) / (p1 - p0) is clamped to 0..1 and mapped onto lo..hi: p0 0, p1 100, offset 25,
  // lo 0 and hi 1 give 0.25.
  void MouseToValue(bool vertical, uint16_t setting, float lo, float hi, int16_t p0, int16_t p1) {
    WindowRecord* w = Current();
    if (!w) return;
    double offset = 0.0;
    const WindowRect r = root_.GetWindowRect(current_);
    if (!vertical && root_.designWidth_ > 0) offset = mx_ - r.x;
    if (vertical && root_.designHeight_ > 0) offset = my_ - r.y;
    // Equal ends give fraction 0, so the setting takes lo.
    double f = p1 == p0 ? 0.0 : (offset - p0) / (static_cast<double>(p1) - p0);
    f = std::clamp(f, 0.0, 1.0);
    root_.SetSettingFloat(setting, static_cast<float>(lo + (static_cast<double>(hi) - lo) * f));
  }

  void PlaySound(uint8_t mode, uint16_t sound) {
    if (!root_.sounds) return;
    // Skin sound numbers are offset by firstSkinSoundId. Modes 0 and 2 use the music and cinematic
    // channels, 1 and 3 the interface path, and any other mode plays nothing.
    const int id = int{root_.firstSkinSoundId} + sound;
    switch (mode) {
      case 0: root_.sounds->PlaySound(sound::kMusicChannel, id, 0, true, {}, {}); break;
      case 1: root_.sounds->PlayInterfaceSound(id, false, {}, {}); break;
      case 2: root_.sounds->PlaySound(sound::kCinematicChannel, id, 0, true, {}, {}); break;
      case 3: root_.sounds->PlayInterfaceSound(id, true, {}, {}); break;
      default: break;
    }
  }

  // at is the byte offset of the opcode, which windows keep as a reference to the statement. w is
  // taken before the switch, so a window selected by case 1 takes effect from the next statement.
  void Execute(uint8_t opcode, uint32_t at, ByteReader op) {
    WindowRecord* w = Current();
    switch (opcode) {
      case 1: SelectWindow(op.U16()); break;
      case 2:
        if (w) {
          w->anchorX = op.F32();
          w->anchorY = op.F32();
        }
        break;
      case 3:
        if (w) {
          // Setting a position cancels any position animation, and the same holds for cases 6 to
          // 8.
          w->x = op.I16();
          w->y = op.I16();
          w->positionAnimation = WindowRecord::kNone;
        }
        break;
      case 4:
      case 5: {
        const uint16_t setting = op.U16();
        const float lo = op.F32(), hi = op.F32();
        const int16_t p0 = op.I16(), p1 = op.I16();
        if (!w) break;
        // The setting is mapped into a position without clamping.
        const float position = static_cast<float>(MapRange(Read(setting).GetFloat(), lo, hi, p0, p1));
        (opcode == 4 ? w->x : w->y) = position;
        break;
      }
      case 6:
      case 7:
        if (w) {
          // Opcode 7 centres the window on the mouse, while opcode 6 puts its top-left corner
          // there.
          w->x = static_cast<float>(mx_ - (opcode == 7 ? w->width / 2.0 : 0.0));
          w->y = static_cast<float>(my_ - (opcode == 7 ? w->height / 2.0 : 0.0));
          w->positionAnimation = WindowRecord::kNone;
        }
        break;
      case 8:
        if (w) {
          // The window becomes the drag box in design units. A press at (100,100) and a mouse at
          // (50,300), with screen equal to design, give x 50, y 100, width 50, height 200.
          const double sx = static_cast<double>(root_.designWidth_) / std::max(root_.screenWidth_, 1);
          const double sy = static_cast<double>(root_.designHeight_) / std::max(root_.screenHeight_, 1);
          w->x = static_cast<float>(std::min(root_.pressX, root_.mouseX) * sx);
          w->y = static_cast<float>(std::min(root_.pressY, root_.mouseY) * sy);
          w->width = static_cast<float>(std::abs(int64_t{root_.mouseX} - root_.pressX) * sx);
          w->height = static_cast<float>(std::abs(int64_t{root_.mouseY} - root_.pressY) * sy);
          w->positionAnimation = WindowRecord::kNone;
        }
        break;
      case 9:
      case 10:
        // The start time resets only when a different statement takes over. A statement that runs
        // again on every pass keeps its animation going instead of restarting it.
        if (w && w->positionAnimation != at) {
          w->positionAnimation = at;
          w->positionAnimationStartMs = now_;
        }
        break;
      case 11:
        if (w) {
          w->width = op.I16();
          w->height = op.I16();
          w->sizeAnimation = WindowRecord::kNone;
        }
        break;
      case 12:
      case 13:
        if (w && w->sizeAnimation != at) {
          w->sizeAnimation = at;
          w->sizeAnimationStartMs = now_;
        }
        break;
      case 15:
      case 16:
        // The stamp moves only when the definition changes, for the same reason as the animations.
        if (w && w->definition != at) {
          w->definition = at;
          w->definitionStampMs = now_;
        }
        break;
      case 14:
      case 18:
      case 19:
      case 20:
      case 21:
      case 24:
      case 25:
      case 26:
        // These definitions replace the reference without a time stamp.
        if (w) w->definition = at;
        break;
      case 17: {
        const uint8_t mode = op.U8();
        PlaySound(mode, op.U16());
        break;
      }
      case 32: root_.SetSettingBool(op.U16(), 1); break;
      case 33: root_.SetSettingBool(op.U16(), 0); break;
      case 34: {
        const uint16_t setting = op.U16();
        root_.SetSettingBool(setting, root_.SettingBool(setting) ? 0 : 1);
        root_.settingsChanged = true;
        break;
      }
      case 35: {
        const uint16_t setting = op.U16();
        const uint16_t length = op.U16();
        // The text bytes follow their 16-bit length inside the operands.
        const auto bytes = op.Take(length);
        root_.SetSettingString(setting, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        break;
      }
      case 36: {
        const uint16_t setting = op.U16();
        root_.SetSettingInt(setting, op.I32());
        break;
      }
      case 37: {
        const uint16_t setting = op.U16();
        root_.SetSettingFloat(setting, op.F32());
        break;
      }
      case 38: {
        const uint16_t dst = op.U16(), src = op.U16();
        // The source is copied first because its view points into the source setting's storage.
        text_.assign(TextOf(src));
        root_.SetSettingString(dst, text_);
        break;
      }
      case 39:
      case 40: {
        const uint16_t setting = op.U16();
        const float lo = op.F32(), hi = op.F32();
        const int16_t p0 = op.I16(), p1 = op.I16();
        MouseToValue(opcode == 40, setting, lo, hi, p0, p1);
        break;
      }
      case 41: {
        const uint16_t length = op.U16();
        const auto bytes = op.Take(length);
        root_.SetHintText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        break;
      }
      case 42: root_.SetHintText(TextOf(op.U16())); break;
      case 43: {
        // The hint is copied because hintText_ is a member of the root, not the script.
        text_.assign(root_.hintText_);
        root_.SetSettingString(op.U16(), text_);
        break;
      }
      case 44:
      case 45: {
        op.U16();
        const uint32_t delay = op.U32();
        // The timer is armed once per statement. Repeated passes do not push the due time forward,
        // and a fired timer is cleared so a later pass can arm it again. Now 1000 with delay 500
        // gives 1500.
        if (w && w->timedStatement != at) {
          w->timedStatement = at;
          w->dueMs = now_ + delay;  // wraps with the clock
        }
        break;
      }
      case 48: {
        const uint16_t a = op.U16(), b = op.U16();
        // These reads exist only for TextOf's side effect of turning both settings into text in
        // place.
        TextOf(b);
        TextOf(a);
        break;
      }
      case 49: {
        const uint16_t a = op.U16(), b = op.U16();
        TextOf(a);
        // The first setting is turned into text in place and the second gets the text "0".
        root_.SetSettingString(b, "0");
        break;
      }
      case 50: {
        const uint16_t index = op.U16(), dst = op.U16();
        if (!root_.inGame) break;
        // The index is cast to unsigned, so a negative value becomes huge and fails the bounds
        // check.
        const uint32_t player = static_cast<uint32_t>(Read(index).GetInt());
        if (player >= root_.playerNames.size()) break;
        const std::array<char, 64>& field = root_.playerNames[player];
        // A name ends at its first NUL, or after all 64 bytes when there is none.
        const size_t length = std::find(field.begin(), field.end(), '\0') - field.begin();
        root_.SetSettingString(dst, std::string_view(field.data(), length));
        break;
      }
      case 56:
      case 57:
      case 58:
      case 62:
      case 63:
      case 64: {
        const uint8_t length = op.U8();
        const auto name = op.Take(length);
        const uint16_t setting = op.U16();
        // Opcodes 56, 57 and 58 bind in tables 0, 1 and 2. Opcodes 62, 63 and 64 map to the same
        // tables and unbind.
        const size_t table = (opcode - 56) % 6;
        Bind(table, std::string_view(reinterpret_cast<const char*>(name.data()), name.size()), setting, opcode <= 58);
        break;
      }
      case 59:
      case 60:
      case 61:
      case 65:
      case 66:
      case 67: {
        const uint16_t nameSetting = op.U16(), setting = op.U16();
        // This is the same table layout with the key name taken from a setting: 59–61 bind and
        // 65–67 unbind.
        const size_t table = (opcode - 59) % 6;
        text_.assign(TextOf(nameSetting));
        Bind(table, text_, setting, opcode <= 61);
        break;
      }
      case 72:
      case 73:
      case 74:
      case 75:
      case 76:
      case 77:
      case 78:
      case 79: {
        const uint16_t dst = op.U16(), a = op.U16(), b = op.U16();
        Arithmetic(opcode, dst, a, b);
        break;
      }
      case 80:
      case 81:
      case 82:
      case 83:
      case 85:
      case 86: {
        const uint16_t dst = op.U16(), a = op.U16();
        // Out-of-domain input follows the standard library: log of 0 is -inf, and log of a
        // negative or asin of 2 is NaN. A NaN result then marks settings changed on every pass.
        const float x = Read(a).GetFloat();
        float result = 0.0f;
        switch (opcode) {
          case 80: result = std::sin(x); break;
          case 81: result = std::cos(x); break;
          case 82: result = std::tan(x); break;
          case 83: result = std::log(x); break;
          case 85: result = std::asin(x); break;
          case 86: result = std::acos(x); break;
        }
        root_.SetSettingFloat(dst, result);
        break;
      }
      case 84: {
        const uint16_t dst = op.U16(), a = op.U16();
        // Only settings of type kInt take the integer path. INT32_MIN wraps to itself.
        if (TypeOf(a) == Setting::kInt) {
          const int32_t x = Read(a).GetInt();
          root_.SetSettingInt(dst, x < 0 ? WrapSub(0, x) : x);
        } else {
          root_.SetSettingFloat(dst, std::fabs(Read(a).GetFloat()));
        }
        break;
      }
      case 87: {
        const uint16_t dst = op.U16(), y = op.U16(), x = op.U16();
        // The y operand is read before the x operand, in atan2 order.
        root_.SetSettingFloat(dst, std::atan2(Read(y).GetFloat(), Read(x).GetFloat()));
        break;
      }
      case 88:
      case 89:
      case 90:
      case 91:
      case 92:
      case 93: {
        const uint16_t dst = op.U16(), a = op.U16(), b = op.U16();
        Compare(opcode, dst, a, b);
        break;
      }
      case 94:
      case 95: {
        const uint16_t dst = op.U16(), a = op.U16(), b = op.U16();
        root_.SetSettingBool(dst, Truth(a, b, opcode == 95) ? 1 : 0);
        break;
      }
      case 96: {
        const uint16_t dst = op.U16(), a = op.U16();
        root_.SetSettingBool(dst, Read(a).GetBool() ? 0 : 1);
        break;
      }
      case 97:
      case 98: {
        const uint16_t dst = op.U16(), a = op.U16(), b = op.U16();
        const int32_t x = Read(a).GetInt(), y = Read(b).GetInt();
        // Opcode 97 is bitwise or and 98 is bitwise and, both on integer values.
        root_.SetSettingInt(dst, opcode == 97 ? (x | y) : (x & y));
        break;
      }
      case 99: {
        const uint16_t dst = op.U16(), a = op.U16();
        root_.SetSettingInt(dst, ~Read(a).GetInt());
        break;
      }
      case 104:
      case 105: {
        const uint16_t dst = op.U16(), a = op.U16(), b = op.U16();
        // Built apart before storing: dst may be a or b.
        text_.assign(TextOf(a));
        const std::string_view tail = TextOf(b);
        if (opcode == 104) {
          // The joined text is capped at kMaxTextLength. With a cap of 10, "abcdefgh" plus "xyz"
          // gives "abcdefghxy".
          text_.append(tail.substr(0, InterfaceRoot::kMaxTextLength - std::min(text_.size(), InterfaceRoot::kMaxTextLength)));
        } else if (!tail.empty()) {
          // The suffix is removed only when its first occurrence is the one at the end. "abcd"
          // minus "cd" gives "ab", but "abab" minus "ab" stays "abab". An empty tail changes
          // nothing.
          const size_t first = text_.find(tail);
          if (first != std::string::npos && first + tail.size() == text_.size()) text_.resize(first);
        }
        root_.SetSettingString(dst, text_);
        break;
      }
      case 106: {
        const uint16_t dst = op.U16(), a = op.U16();
        // Opcodes 106 and 107 convert a setting to integer or float into the destination.
        root_.SetSettingInt(dst, Read(a).GetInt());
        break;
      }
      case 107: {
        const uint16_t dst = op.U16(), a = op.U16();
        root_.SetSettingFloat(dst, Read(a).GetFloat());
        break;
      }
      default: break;  // no operands, no effect
    }
  }

  InterfaceRoot& root_;
  // The script is referenced rather than copied, so the root must not rebuild from a skin while a
  // run is active.
  const std::vector<uint8_t>& script_;
  uint32_t now_;
  double mx_, my_;
  uint16_t hovered_ = 0;
  // Either an index into the root's windows or kNoWindow.
  size_t current_ = 0;
  Setting scratch_;
  // This holds a copy of any text a statement writes, so the view it came from can be invalidated
  // safely.
  std::string text_;  // reused between statements
};

void InterfaceRoot::RunScript(uint32_t nowMs) {
  // A fresh run starts at offset 0 with the root window current.
  ScriptRun run(*this, nowMs);
  run.Run();
}

// --- Input

void InterfaceRoot::Pulse(size_t index) {
  // The flag is set even when the pulse is already 1, so the next ApplySettingChanges runs the
  // script either way.
  settingsChanged = true;
  SetSettingBool(index, 1);
}

// The position is clamped to the screen, so x 1300 on a 1280-wide screen becomes 1279, and a
// zero-width screen gives 0.
void InterfaceRoot::UpdateMousePosition(int32_t x, int32_t y) {
  if (observer) Note("UpdateMousePosition " + std::to_string(x) + " " + std::to_string(y));
  x = std::clamp(x, 0, std::max(screenWidth_ - 1, 0));
  y = std::clamp(y, 0, std::max(screenHeight_ - 1, 0));
  // In capture modes 2 and 3 the movement goes to mouse look and the tracked position stays where
  // it was.
  if (captureMode == 3 || captureMode == 2) {
    MouseLookMoved(x, y);
    return;
  }
  // An unchanged position skips MouseMoved, so hover and settings are not refreshed.
  if (x == mouseX && y == mouseY) return;
  mouseX = x;
  mouseY = y;
  MouseMoved();
}

void InterfaceRoot::OnMouseMove() {
  Note("OnMouseMove");
  MouseMoved();
}

void InterfaceRoot::MouseMoved() {
  settingsChanged = true;
  // Settings 6, 7 and 8 are cleared on every move, for the script's next pass.
  SetSettingBool(6, 0);
  SetSettingBool(7, 0);
  SetSettingBool(8, 0);
  if (HasGameView() && localPlayer) localPlayer->hoveredUnit = 0;
  // The drag box's anchor follows the mouse until a press starts a drag.
  if (!(leftButtonDown && pressActive && captureMode == 0 && !CommandKindAwaited(3, 3) && !CommandKindAwaited(8, 8))) {
    pressX = mouseX;
    pressY = mouseY;
  }
  bool plain = false;
  if (UI_BuiltInWindowBase* window = BuiltInUnderMouse(plain)) {
    // Only a built-in window clears mouseOverGameView here. A plain window leaves it as it was.
    mouseOverGameView = false;
    window->OnMouseMove();
    return;
  }
  if (plain || !OverGameView()) return;
  GameViewHover();
}

// kind is the opcode of the statement that set the window's definition and id is its first operand
// byte. Both must lie inside the script.
bool InterfaceRoot::DefinitionKind(size_t window, uint8_t& kind, uint8_t& id) const {
  if (window >= windows_.size()) return false;
  const uint32_t definition = windows_[window].definition;
  if (definition == WindowRecord::kNone || size_t{definition} + 2 > script_.size()) return false;
  kind = script_[definition];
  id = script_[definition + 1];
  return true;
}

// There are three outcomes: a built-in object; null with plain true for any other defined window;
// null with plain false for no window, the game view, or a built-in id with no object.
UI_BuiltInWindowBase* InterfaceRoot::BuiltInUnderMouse(bool& plain) const {
  plain = false;
  const uint16_t w = HitTestWindows();
  if (w == 0) return nullptr;
  uint8_t kind = 0, id = 0;
  if (DefinitionKind(w, kind, id) && kind == 18) {
    if (id == BuiltInWindowId::kGameView) return nullptr;
    return GetBuiltInWindow(id);  // hit, even when the mode built no object for the id
  }
  plain = true;
  return nullptr;
}

void InterfaceRoot::OnLeftButtonDown(bool isDoubleClick) {
  Note(isDoubleClick ? "OnLeftButtonDown double" : "OnLeftButtonDown");
  leftButtonDown = true;
  doubleClick = isDoubleClick;
  Pulse(9);
  // Setting 10 is a level, not a pulse, and RunSettingsReactionsStart resets it with the pulses.
  SetSettingBool(10, isDoubleClick ? 1 : 0);
  bool plain = false;
  UI_BuiltInWindowBase* window = BuiltInUnderMouse(plain);
  if (window) {
    window->OnLeftButtonDown(isDoubleClick);
    // The capture mode is recorded at each press, so the release can tell whether the press
    // changed it.
    captureModeAtLeftPress = captureMode;
    return;
  }
  if (plain) {
    targeting = false;
    // Recording 1 means a release only counts as a game view click if capture mode is then 1.
    captureModeAtLeftPress = 1;
    return;
  }
  if (!OverGameView()) return;  // a built-in id whose object the mode does not build
  if (!HasGameView()) {
    // A screen without a world: the press still anchors a drag box.
    captureModeAtLeftPress = 1;
    // When setting 261 is true, game-view presses start nothing.
    if (inGame && !SettingBool(261)) {
      pressActive = true;
      pressX = mouseX;
      pressY = mouseY;
    }
    return;
  }
  if (SettingBool(261)) return;
  pressActive = true;
  // Running MouseMoved with the press active keeps the anchor at the press point and refreshes the
  // hover before the command or paint uses it.
  MouseMoved();
  if (levelEditor) {
    // A press over the sky beyond the map's edge starts the stroke but paints nothing: the
    // hovered cell is the one the mouse left, not one under it.
    if (hoverOnMap) EditorPaintTerrain(*this);
    levelEditor->flags[0] = 1;
  } else {
    // Over the sky no cell and no unit lie under the mouse: a pending command finds no target
    // there, rather than the cell the mouse last left.
    GameViewLeftButtonDown(hoverOnMap ? UnitOnHoveredCell() : 0, hoverOnMap);
  }
  captureModeAtLeftPress = captureMode;
}

void InterfaceRoot::OnLeftButtonUp() {
  Note("OnLeftButtonUp");
  // The drag test runs before leftButtonDown is cleared, since it needs the press still held.
  const bool drag =
      leftButtonDown && pressActive && IsDragBeyondThreshold(mouseX, mouseY, pressX, pressY, dragThreshold);
  // The release of a drag over the game view belongs to the drag: the windows' left-up does
  // not see it, so a box or a stroke that ends over a button of the bar (Quit, Menu) does not
  // press that button.
  if (drag)
    settingsChanged = true;
  else
    Pulse(13);
  // orderUnit_ is reset on every release, matched or not.
  orderUnit_ = 0;
  // A release without a recorded press, such as one after a focus loss, only pulses.
  if (!leftButtonDown) return;
  leftButtonDown = false;
  if (levelEditor) EditorEndLeftStroke(*this);
  if (drag) {
    Note("drag box ends");  // the game view's drag box
    captureMode = 0;
    if (HasGameView() && !levelEditor) GameViewLeftButtonUp(0);
    pressActive = false;
    return;
  }
  // Capture mode 1 waits for the release of the press that set it (a drag of the map's view, a
  // target given from a panel): a release that lands elsewhere than where the press began ends
  // it too, or the game view would stop hovering and take the next click as that release. A
  // command of kind 3 awaiting its direction keeps it.
  const auto endHeldCapture = [this] {
    // Any release ends capture mode 1, unless a command of kind 3 is still targeting.
    if (captureMode == 1 && !(targeting && pendingCommandKind == 3)) captureMode = 0;
  };
  bool plain = false;
  if (UI_BuiltInWindowBase* window = BuiltInUnderMouse(plain)) {
    pressActive = false;
    window->OnLeftButtonUp();
    endHeldCapture();
    return;
  }
  if (plain) {
    pressActive = false;
    // Targeting survives a release over a plain window only for a pending command of kind 8.
    if (!(targeting && pendingCommandKind == 8)) targeting = false;
    endHeldCapture();
    return;
  }
  if (!inGame || !OverGameView() || SettingBool(261)) {
    pressActive = false;
    endHeldCapture();
    return;
  }
  if (!HasGameView()) {
    pressActive = false;
    endHeldCapture();
    Note("game view click");
    return;
  }
  // Only a release in the capture mode the press began in counts as a click on the game view.
  if (captureMode == captureModeAtLeftPress) {
    Note("game view click");
    if (levelEditor)
      levelEditor->flags[0] = 0;
    else
      GameViewLeftButtonUp(0);
  }
  pressActive = false;
}

void InterfaceRoot::OnRightButtonDown() {
  Note("OnRightButtonDown");
  rightButtonDown = true;
  Pulse(11);
  bool plain = false;
  if (UI_BuiltInWindowBase* window = BuiltInUnderMouse(plain)) {
    window->OnRightButtonDown();
    captureModeAtRightPress = captureMode;
    return;
  }
  if (plain || !HasGameView()) {
    if (plain) targeting = false;
    captureModeAtRightPress = 1;
    return;
  }
  if (!OverGameView() || SettingBool(261)) return;
  if (targeting) {
    // A right click while a command awaits its target only cancels the targeting.
    targeting = false;
    // Setting 20 tells the script that a targeting was cancelled.
    SetSettingBool(20, 1);
    return;
  }
  if (levelEditor) {
    // The editor samples only when a map cell lies under the mouse, but the right stroke starts
    // regardless.
    if (hoverOnMap) EditorSampleAtCursor(*this);
    levelEditor->flags[1] = 1;
  } else if (hoverOnMap) {
    // A right click on the sky orders nothing: no cell lies under it, only the one the mouse
    // last left on the map.
    GameViewRightButtonDown(UnitOnHoveredCell());
  }
  // The release compares this value before ending an editor stroke.
  captureModeAtRightPress = captureMode;
}

void InterfaceRoot::OnRightButtonUp() {
  Note("OnRightButtonUp");
  rightButtonDown = false;
  Pulse(14);
  orderUnit_ = 0;
  bool plain = false;
  if (UI_BuiltInWindowBase* window = BuiltInUnderMouse(plain)) {
    window->OnRightButtonUp();
    return;
  }
  // The editor's right stroke ends only when the capture mode matches the one at the press and
  // setting 261 is false.
  if (levelEditor && !SettingBool(261) && captureMode == captureModeAtRightPress) levelEditor->flags[1] = 0;
}

void InterfaceRoot::OnMiddleButtonDown() {
  Note("OnMiddleButtonDown");
  Pulse(12);
  bool plain = false;
  // The middle button only reaches built-in windows and has no game-view action.
  if (UI_BuiltInWindowBase* window = BuiltInUnderMouse(plain)) window->OnMiddleButtonDown();
}

void InterfaceRoot::OnMiddleButtonUp() {
  Note("OnMiddleButtonUp");
  Pulse(15);
  bool plain = false;
  if (UI_BuiltInWindowBase* window = BuiltInUnderMouse(plain)) window->OnMiddleButtonUp();
}

void InterfaceRoot::OnMouseWheel(float notches) {
  if (observer) Note("OnMouseWheel " + std::to_string(notches));
  // A wheel turn always marks settings changed, even when nothing consumes it.
  settingsChanged = true;
  bool plain = false;
  if (UI_BuiltInWindowBase* window = BuiltInUnderMouse(plain)) {
    window->OnMouseWheel(notches);
    return;
  }
  if (plain || !OverGameView() || !HasGameView() || SettingBool(261)) return;
  // The wheel reaches the game view only when no window is in the way and setting 261 is false.
  GameViewWheel(notches);
}

void InterfaceRoot::EndPressesOnFocusLoss() {
  Note("EndPressesOnFocusLoss");
  // With nothing held, focus loss changes nothing and does not mark settings changed.
  if (!leftButtonDown && !rightButtonDown && !pressActive) return;
  settingsChanged = true;
  leftButtonDown = false;
  rightButtonDown = false;
  pressActive = false;
  // The anchor moves back to the mouse, so the next drag test starts from zero distance.
  pressX = mouseX;
  pressY = mouseY;
  // Capture mode 1 only waits for the release of the press that set it (a minimap drag, a
  // target given); the mouse-look modes belong to the settings and stay.
  if (captureMode == 1) captureMode = 0;
}

// Typed characters go into the hint text, which doubles as the console's input line.
void InterfaceRoot::ConsoleTypeCharacter(uint8_t character) { Console::TypeCharacter(*this, hintText_, character); }

void InterfaceRoot::ConsoleDeleteLastCharacter() {
  // One byte is removed, and nothing happens when the line is empty.
  if (!hintText_.empty()) hintText_.pop_back();
}
