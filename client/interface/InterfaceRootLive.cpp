// The interface root's live part: building from a skin file with its textures, sounds, music
// and fonts, the built-in window table, the camera set-up, window drawing and the release of
// everything the root made.
//
// Index: built-in ids; Create and BuildGraphics (textures, sounds, fonts, cameras);
// ReleaseGraphics; ResetGameCamera and UpdateCamera; DrawWindows.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "bytes/ByteReader.h"
#include "interface/ConsoleWindows.h"
#include "interface/EditorSelectors.h"
#include "interface/InterfaceRoot.h"
#include "interface/ListWindows.h"
#include "render/GLUpload.h"
#include "render/Image.h"
#include "render/RenderEffects.h"
#include "render/TextLayout.h"
#include "sound/Sound.h"
#include "sound/SoundSystem.h"
#include "sys/Clock.h"
#include "sys/Text1252.h"
#include "world/GameMap.h"

// --- Built-in ids

namespace BuiltInWindowId {

bool Known(uint32_t id) {
  return (id >= 2 && id <= 12) || (id >= 16 && id <= 20) || (id >= 32 && id <= 35) || (id >= 48 && id <= 53) ||
         (id >= 64 && id <= 69);
}

bool BuiltInMode(uint32_t id, bool inGame) {
  if (!Known(id)) return false;
  // Built always: 32, 33, 50, 64, 65, 69; main menu only: 35, 48, 49, 51, 52, 53.
  const bool always = id == 32 || id == 33 || id == 50 || id == 64 || id == 65 || id == 69;
  const bool menuOnly = id == 35 || id == 48 || id == 49 || id == 51 || id == 52 || id == 53;
  if (always) return true;
  return inGame ? !menuOnly : menuOnly;
}

}  // namespace BuiltInWindowId

UI_BuiltInWindowBase* InterfaceRoot::GetBuiltInWindow(uint32_t id) const {
  if (!BuiltInWindowId::Known(id)) return nullptr;
  return builtIn_[id].get();
}

bool InterfaceRoot::SetBuiltInWindow(uint32_t id, std::unique_ptr<UI_BuiltInWindowBase> window) {
  if (!BuiltInWindowId::BuiltInMode(id, inGame)) return false;
  builtIn_[id] = std::move(window);
  return true;
}

// --- Building

namespace {

// Screen sizes below 1 count as 1.
int32_t AtLeastOne(int32_t value) { return std::max(value, 1); }

// A text cut to the whole rows of a window `height` high (at least its first row), marked as
// cut so that a player can tell: a row cut in half by the window's bottom is left out, and
// "..." stands where text is missing. A value of one word (a path, an address, a name without
// blanks) shows "..." and its end, as a typed line shows its end; a text of several words shows
// its first rows, the last ending in "...". Wrapping is greedy, so the rows before the last
// wrap as they would in the whole text.
std::string FittedRowsOf(const render::Font& font, std::string_view text, float width, float height) {
  static constexpr std::string_view kCut = "...";
  const float rowHeight = std::max(font.Size(), 1.0f);
  const float fit = std::floor(height / rowHeight);
  const size_t rows = fit >= 1.0f && fit < 4096.0f ? static_cast<size_t>(fit) : 1;
  const auto advance = [&font](uint8_t b) { return font.Advance(b); };
  const std::vector<render::TextLine> lines = render::WrapText(text, advance, width);
  if (lines.size() <= rows) return std::string(text);
  if (text.find_first_of(" \t\r\n") == std::string_view::npos) {
    // The fewest leading bytes to leave out so that "..." and the rest wrap into the rows; the
    // last byte alone is kept even where "..." and it do not fit.
    const auto fits = [&](size_t from) {
      return render::WrapText(std::string(kCut) + std::string(text.substr(from)), advance, width).size() <= rows;
    };
    size_t tooFew = 0, enough = text.size() - 1;
    while (enough - tooFew > 1) {
      const size_t middle = tooFew + (enough - tooFew) / 2;
      (fits(middle) ? enough : tooFew) = middle;
    }
    return std::string(kCut) + std::string(text.substr(enough));
  }
  // The last row shown loses its trailing blanks, then bytes until "..." fits after it.
  const size_t lastStart = lines[rows - 1].start;
  size_t end = lines[rows - 1].end;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (end > lastStart && blank(text[end - 1])) --end;
  const float cutWidth = font.TextWidth(kCut);
  while (end > lastStart && font.TextWidth(text.substr(lastStart, end - lastStart)) + cutWidth > width) --end;
  while (end > lastStart && blank(text[end - 1])) --end;
  return std::string(text.substr(0, end)) + std::string(kCut);
}

// Animations whose frames tile their texture.
bool RepeatsTexture(const ::SkinFile& skin, size_t texture) {
  for (size_t animation : {2u, 4u, 13u, 19u})
    for (const SkinSpriteFrame& frame : skin.animations[animation].frames)
      if (frame.texture == texture) return true;
  return false;
}

// The colour picture of a texture record as RGBA; a 1 x 1 white stand-in when it is absent,
// cannot be decoded or is larger than the adapter takes (so later indexes stay aligned).
render::Image DecodeSkinTexture(const SkinTextureBlobs& blobs, uint32_t maxSide) {
  render::Image colour;
  const bool decoded = !blobs.colour.empty() && colour.LoadFromMemory(blobs.colour, 3) && colour.channels == 3 &&
                       colour.width > 0 && colour.height > 0 && static_cast<uint32_t>(colour.width) <= maxSide &&
                       static_cast<uint32_t>(colour.height) <= maxSide;
  if (!decoded) {
    render::Image white;
    white.width = white.height = 1;
    white.channels = 4;
    white.pixels = {255, 255, 255, 255};
    return white;
  }
  render::Image alpha;
  const bool alphaFits = !blobs.alpha.empty() && alpha.LoadFromMemory(blobs.alpha, 1) && alpha.channels == 1 &&
                         alpha.width == colour.width && alpha.height == colour.height;
  if (!alphaFits) {
    alpha.Clear();
    alpha.width = colour.width;
    alpha.height = colour.height;
    alpha.channels = 1;
    alpha.pixels.assign(static_cast<size_t>(colour.width) * static_cast<size_t>(colour.height), 255);
  }
  if (!render::Image::MergeAlpha(colour, alpha)) {
    render::Image white;
    white.width = white.height = 1;
    white.channels = 4;
    white.pixels = {255, 255, 255, 255};
    return white;
  }
  return colour;
}

}  // namespace

std::unique_ptr<InterfaceRoot> InterfaceRoot::Create(int32_t width, int32_t height, const std::string& skinFile,
                                                     int32_t x, int32_t y, float scale, Configuration* store,
                                                     sound::SoundSystem* soundSystem, bool withGame,
                                                     std::string& error, const std::function<void(float)>& progress,
                                                     uint16_t firstSoundId) {
  ::SkinFile skin;
  if (!LoadSkinFile(skinFile, skin, error)) return nullptr;
  return CreateFromSkin(width, height, skinFile, skin, x, y, scale, store, soundSystem, withGame, error, progress,
                        firstSoundId);
}

std::unique_ptr<InterfaceRoot> InterfaceRoot::CreateFromSkin(int32_t width, int32_t height,
                                                             const std::string& skinFile, const ::SkinFile& skin,
                                                             int32_t x, int32_t y, float scale, Configuration* store,
                                                             sound::SoundSystem* soundSystem, bool withGame,
                                                             std::string& error,
                                                             const std::function<void(float)>& progress,
                                                             uint16_t firstSoundId) {
  auto root = std::make_unique<InterfaceRoot>(width, height, skinFile, x, y, scale, skin.settingCount);
  root->inGame = withGame;
  root->sounds = soundSystem;
  root->firstSkinSoundId = firstSoundId;
  root->ResetGameCamera();
  if (progress) progress(0.05f);  // the header
  if (progress) progress(0.1f);   // the animations
  root->BuildFromSkin(skin, store);
  root->SetSettingString(176, "Linux");
  if (!root->BuildGraphics(skin, error, progress)) return nullptr;
  if (progress) {
    progress(0.5f);  // the windows
    root->ResetGameCamera();  // the loading screen leaves its own state behind
  }
  return root;
}

bool InterfaceRoot::BuildGraphics(const ::SkinFile& skin, std::string& error,
                                  const std::function<void(float)>& progress) {
  ReleaseGraphics();
  graphicsBuilt_ = true;
  const int32_t screenW = AtLeastOne(screenWidth_);
  const int32_t screenH = AtLeastOne(screenHeight_);
  windowTextColour_ = skin.windowTextColour;
  secondWindowTextColour_ = skin.secondWindowTextColour;
  panelTextColour_ = skin.panelTextColour;
  const float designH = static_cast<float>(designHeight_);
  textScale_ = designHeight_ > 0 ? static_cast<float>(screenH) * skin.textFactor / designH : skin.textFactor;

  // Music: sound 0, looping, when the file exists.
  musicPresent_ = !skin.musicName.empty() || inGame;
  if (sounds && !skin.musicName.empty()) {
    std::error_code missing;
    if (std::filesystem::is_regular_file(skin.musicName, missing))
      musicLoaded_ = sounds->LoadSound(0, -1, skin.musicName, 1.0f, false) == 0;
    // The screen then plays no music: said once here, not at each start of the music.
    if (!musicLoaded_ && sounds->Capacity() > 0) {
      std::fprintf(stderr, "Vorlen: music %s does not load (missing, or not Ogg Vorbis); the screen plays none\n",
                   sys::WithoutControlBytes(skin.musicName).c_str());
      std::fflush(stderr);
    }
  }

  // Textures.
  if (progress) progress(0.15f);
  const uint32_t maxSide = render::MaxTextureSize();
  textures_.reserve(skin.textures.size());
  for (size_t i = 0; i < skin.textures.size(); ++i) {
    const render::Image image = DecodeSkinTexture(skin.textures[i], maxSide);
    SkinTexture texture;
    texture.height = static_cast<uint16_t>(std::min(image.height, 65535));
    texture.width = static_cast<uint16_t>(std::min(image.width, 65535));
    texture.name = render::UploadImage(image, GL_RGBA);
    if (texture.name != 0 && RepeatsTexture(skin, i)) {
      glBindTexture(GL_TEXTURE_2D, texture.name);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
    textures_.push_back(texture);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  textureCount_ = textures_.size();
  if (progress) progress(0.35f);

  // Sounds: consecutive ids from the first skin sound id; ids beyond the slots are skipped.
  if (!inGame) firstSkinSoundId = 1;
  skinSoundCount_ = 0;
  if (sounds && sounds->Capacity() > 0) {
    const size_t room =
        firstSkinSoundId < sound::kSoundSlots ? static_cast<size_t>(sound::kSoundSlots - firstSkinSoundId) : 0;
    const size_t count = std::min(skin.sounds.size(), room);
    for (size_t i = 0; i < count; ++i) {
      const SkinSound& record = skin.sounds[i];
      std::unique_ptr<sound::Sound> made =
          sound::CreateSoundFromMemory(record.bytes, record.format == 0 ? 1 : 0, 1.0f);
      if (made) sounds->StoreSound(static_cast<int>(firstSkinSoundId + i), std::move(made));
    }
    skinSoundCount_ = static_cast<uint16_t>(count);
  }

  // Fonts, at the design-to-screen scale.
  const float fontScale = designHeight_ > 0 ? static_cast<float>(screenH) / designH : 1.0f;
  fonts_.resize(skin.fonts.size());
  for (size_t i = 0; i < skin.fonts.size(); ++i) {
    if (!fonts_[i].Build(skin.fonts[i].face, skin.fonts[i].size, fontScale, 1.0f, true)) {
      error = "Could not load font " + skin.fonts[i].face + ".";
      return false;
    }
  }

  if (progress) progress(0.4f);

  // The 2D cameras: y grows downward.
  screenCamera.SetUpTwoDimensional(0.0f, static_cast<float>(screenW), static_cast<float>(screenH), 0.0f, -1.0f, 1.0f,
                                   screenW, screenH, viewportX_, viewportY_);
  designCamera.SetUpTwoDimensional(0.0f, static_cast<float>(std::max(designWidth_, 1)),
                                   static_cast<float>(std::max(designHeight_, 1)), 0.0f, -1.0f, 1.0f, screenW,
                                   screenH, viewportX_, viewportY_);

  // Built-in windows of the mode, each built by its classes' own code.
  EnsureConsoleWindows(*this);
  BuildListWindows(*this);
  EditorSelectors::Build(*this);
  lastFrameMs = sys::MonotonicMs();
  smoothedFrameRate = 30.0;
  sleepCounter = 0;
  return true;
}

void InterfaceRoot::ReleaseGraphics() {
  if (!graphicsBuilt_) return;
  graphicsBuilt_ = false;
  ReleaseCommandButtons();
  if (sounds && sounds->Capacity() > 0) {
    if (musicPlaying) sounds->StopChannel(sound::kMusicChannel);
    musicPlaying = false;
    // Interface channels play a sound by its id: stop them before the sounds go.
    for (uint32_t i = 0; i < skinSoundCount_; ++i)
      sounds->StopChannel(sound::kInterfaceChannelBase + static_cast<int>(firstSkinSoundId + i));
    if (musicLoaded_) {
      sounds->StopChannel(sound::kInterfaceChannelBase);
      sounds->ReleaseSounds(0, 0);
    }
    if (skinSoundCount_ > 0) sounds->ReleaseSounds(firstSkinSoundId, firstSkinSoundId + skinSoundCount_ - 1);
  }
  musicLoaded_ = false;
  skinSoundCount_ = 0;
  for (SkinTexture& texture : textures_) render::DeleteTexture(texture.name);
  textures_.clear();
  textureCount_ = 0;
  for (render::Font& font : fonts_) font.Release();
  fonts_.clear();
  for (auto& window : builtIn_) window.reset();
  ReleaseWorldRenderTargets();
}

// --- Camera

void InterfaceRoot::ResetGameCamera() {
  const int32_t screenW = AtLeastOne(screenWidth_);
  const int32_t screenH = AtLeastOne(screenHeight_);
  if (HasGameView()) maxCameraHeight = MaxCameraHeightFor(gameMap->LevelCount(), gameMap->LevelHeight());
  constexpr float kNear = 1.5f;
  float farPlane = static_cast<float>(maxCameraHeight / std::cos(1.35263) * 1.01);
  if (!inGame || !(farPlane >= kNear + 1.0f)) farPlane = std::max(farPlane, kNear + 1.0f);
  gameCamera.SetUpPerspective(static_cast<float>(screenW) / static_cast<float>(screenH), kNear, farPlane, screenW,
                              screenH, viewportX_, viewportY_);
  gameCamera.SetPosition(0.0f, 0.0f, 0.0f);
  gameCamera.SetAngles(52.0f, 0.0f);

  glShadeModel(GL_SMOOTH);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  const GLfloat ambient[] = {0.8f, 0.8f, 0.8f, 1.0f};
  const GLfloat diffuse[] = {0.8f, 0.8f, 0.8f, 1.0f};
  const GLfloat specular[] = {0.1f, 0.1f, 0.1f, 1.0f};
  glMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
  glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
  glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
  glMaterialf(GL_FRONT, GL_SHININESS, 0.0f);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glPolygonMode(GL_FRONT, GL_FILL);
  glEnable(GL_CULL_FACE);
  glEnable(GL_LIGHTING);
  glBindTexture(GL_TEXTURE_2D, 0);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  glDepthFunc(GL_LEQUAL);
}


// --- Drawing

namespace {

// Milliseconds since `start`, never negative across the clock's wrap.
uint32_t Elapsed(uint32_t now, uint32_t start) {
  const uint32_t e = now - start;
  return e > 0x7FFFFFFFu ? 0u : e;
}

// Animation progress 0..1; a duration of 0 ends at once.
double Progress(uint32_t now, uint32_t start, uint32_t duration, bool eased) {
  double t = duration == 0 ? 1.0 : std::min(1.0, static_cast<double>(Elapsed(now, start)) / duration);
  if (eased) t = t * t * (3.0 - 2.0 * t);
  return t;
}

float Clamp01(float alpha) {
  if (std::isnan(alpha)) return 1.0f;
  return std::clamp(alpha, 0.0f, 1.0f);
}

}  // namespace

void InterfaceRoot::DrawWindows(uint32_t nowMs) {
  if (!leftButtonDown && !rightButtonDown) orderUnit_ = 0;
  drawNowMs = nowMs;
  if (!graphicsBuilt_) return;  // a GL-free root has nothing to draw
  designCamera.ApplyWhole(true);
  glDisable(GL_LIGHTING);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  for (size_t i = 0; i < windows_.size(); ++i) DrawWindow(i, nowMs);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  glBindTexture(GL_TEXTURE_2D, 0);
}

void InterfaceRoot::DrawWindow(size_t index, uint32_t nowMs) {
  WindowRecord& w = windows_[index];
  if (w.definition == WindowRecord::kNone || size_t{w.definition} >= script_.size()) return;
  if ((w.width == 0.0f || w.height == 0.0f) && w.sizeAnimation == WindowRecord::kNone) return;

  // Timed moves and resizes: the record takes the in-between place the clock gives.
  auto animate = [&](uint32_t at, uint32_t start, bool size) {
    if (at == WindowRecord::kNone || size_t{at} >= script_.size()) return;
    ByteReader r(script_.data() + at, script_.size() - at);
    const uint8_t kind = r.U8();
    const uint32_t duration = r.U32();
    double from[2], to[2];
    for (double& v : from) v = size ? r.U16() : r.I16();
    for (double& v : to) v = size ? r.U16() : r.I16();
    if (!r.Ok()) return;
    const double t = Progress(nowMs, start, duration, kind == 10 || kind == 13);
    const float a = static_cast<float>(from[0] * (1.0 - t) + to[0] * t);
    const float b = static_cast<float>(from[1] * (1.0 - t) + to[1] * t);
    if (size) {
      w.width = a;
      w.height = b;
    } else {
      w.x = a;
      w.y = b;
    }
  };
  animate(w.positionAnimation, w.positionAnimationStartMs, false);
  animate(w.sizeAnimation, w.sizeAnimationStartMs, true);

  const float alpha = Clamp01(w.storedFloat);
  // Player colours come with the game; until then a window is coloured by its alpha only.
  glColor4f(1.0f, 1.0f, 1.0f, alpha);
  const WindowRect rect = GetWindowRect(index);

  ByteReader r(script_.data() + w.definition, script_.size() - w.definition);
  const uint8_t kind = r.U8();

  auto picture = [&](uint16_t texture, uint16_t a, uint16_t b, int16_t c, int16_t d) {
    if (texture >= textures_.size()) return;
    const SkinTexture& t = textures_[texture];
    const float h = std::max<float>(t.height, 1.0f);
    const float wd = std::max<float>(t.width, 1.0f);
    glBindTexture(GL_TEXTURE_2D, t.name);
    glBegin(GL_QUADS);
    render::DrawTexturedQuad2D(rect.x, rect.x + rect.width, rect.y, rect.y + rect.height, a / h,
                               (static_cast<float>(a) + c) / h, b / wd, (static_cast<float>(b) + d) / wd);
    glEnd();
  };
  auto text = [&](const SkinColour& colour, uint8_t font, std::string_view bytes) {
    if (font >= fonts_.size()) return;
    glColor4f(colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, colour.a / 255.0f * alpha);
    // Texts stay inside their window: a scissor box over its screen pixels.
    const double sx = static_cast<double>(AtLeastOne(screenWidth_)) / std::max(designWidth_, 1);
    const double sy = static_cast<double>(AtLeastOne(screenHeight_)) / std::max(designHeight_, 1);
    const double left = std::floor(rect.x * sx + 0.5), right = std::floor((rect.x + rect.width) * sx + 0.5);
    const double top = std::floor(rect.y * sy + 0.5), bottom = std::floor((rect.y + rect.height) * sy + 0.5);
    if (!(right > left && bottom > top)) return;
    glEnable(GL_SCISSOR_TEST);
    glScissor(viewportX_ + static_cast<GLint>(std::clamp(left, -1e6, 1e6)),
              viewportY_ + static_cast<GLint>(std::clamp(AtLeastOne(screenHeight_) - bottom, -1e6, 1e6)),
              static_cast<GLsizei>(std::min(right - left, 1e6)), static_cast<GLsizei>(std::min(bottom - top, 1e6)));
    // The first line's baseline one line below the window's top.
    const render::Font& f = fonts_[font];
    f.BeginText();
    // A text that fits on one line is drawn straight (the wrapper builds a line table).
    if (bytes.find_first_of("\r\n") == std::string_view::npos && f.TextWidth(bytes) <= rect.width)
      f.DrawText(rect.x, rect.y + f.Size(), bytes);
    else
      f.DrawWrappedText(rect.x, rect.y + f.Size(), FittedRowsOf(f, bytes, rect.width, rect.height), f.Size(),
                        rect.width, true);
    glDisable(GL_SCISSOR_TEST);
    glColor4f(1.0f, 1.0f, 1.0f, alpha);
  };

  switch (kind) {
    case 14: {
      const uint16_t texture = r.U16(), a = r.U16(), b = r.U16();
      const int16_t c = r.I16(), d = r.I16();
      if (r.Ok()) picture(texture, a, b, c, d);
      break;
    }
    case 15:
    case 16: {
      const uint32_t period = r.U32();
      const uint16_t n = r.U16();
      if (!r.Ok() || n == 0 || r.Remaining() < size_t{n} * 14) break;
      uint32_t e = Elapsed(nowMs, w.definitionStampMs);
      if (kind == 16 && period != 0) e %= period;  // period 0 plays once
      // The first frame whose end time is at least e; past the last, the last stays.
      size_t shown = n - 1u;
      const size_t base = r.Position();
      for (size_t f = 0; f < n; ++f) {
        ByteReader fr(script_.data() + w.definition + base + f * 14, 14);
        if (fr.U32() >= e) {
          shown = f;
          break;
        }
      }
      ByteReader fr(script_.data() + w.definition + base + shown * 14, 14);
      fr.U32();
      const uint16_t texture = fr.U16(), a = fr.U16(), b = fr.U16();
      const int16_t c = fr.I16(), d = fr.I16();
      picture(texture, a, b, c, d);
      break;
    }
    case 18: {
      const uint8_t id = r.U8();
      if (!r.Ok()) break;
      if (UI_BuiltInWindowBase* window = GetBuiltInWindow(id)) {
        window->Draw(rect.x, rect.y, rect.width, rect.height);
        glEnable(GL_TEXTURE_2D);
      }
      break;
    }
    case 19:
    case 20:
    case 21: {
      SkinColour colour = kind == 19 ? windowTextColour_ : secondWindowTextColour_;
      if (kind == 21) colour = SkinColour{r.U8(), r.U8(), r.U8(), r.U8()};
      const uint8_t font = r.U8();
      const uint16_t n = r.U16();
      if (!r.Ok() || r.Remaining() < n) break;
      const char* bytes = reinterpret_cast<const char*>(script_.data() + w.definition + r.Position());
      text(colour, font, std::string_view(bytes, n));
      break;
    }
    case 24:
    case 25:
    case 26: {
      SkinColour colour = kind == 24 ? windowTextColour_ : secondWindowTextColour_;
      if (kind == 26) colour = SkinColour{r.U8(), r.U8(), r.U8(), r.U8()};
      const uint8_t font = r.U8();
      const uint16_t setting = r.U16();
      if (!r.Ok() || setting >= settings_.size()) break;
      const std::string* value = settings_[setting].GetString();
      if (value) text(colour, font, *value);
      break;
    }
    default:
      break;
  }
}
