// The interface root's first form.
#include "interface/InterfaceRoot.h"

#include <algorithm>

#include "session/LocalPlayerState.h"

InterfaceRoot::InterfaceRoot(int32_t width, int32_t height, std::string skinFile, int32_t x, int32_t y, float scale,
                             size_t skinSettingCount)
    : screenWidth_(width),
      screenHeight_(height),
      skinFile_(std::move(skinFile)),
      viewportX_(x),
      viewportY_(y),
      scale_(scale),
      settings_(std::max(skinSettingCount, kMinimumSettingCount)) {
  gameCamera.SetViewport(x, y, width, height);
  mouseX = width / 2;
  mouseY = height / 2;
}

Setting* InterfaceRoot::SettingAt(size_t index) { return index < settings_.size() ? &settings_[index] : nullptr; }

bool InterfaceRoot::SettingBool(size_t index) const { return index < settings_.size() && settings_[index].GetBool(); }

void InterfaceRoot::SetSettingString(size_t index, const std::string& text) {
  Setting* setting = SettingAt(index);
  if (!setting) return;
  if (setting->Type() == Setting::kString) {
    const std::string* current = setting->GetString();
    if (current && *current == text) return;
  }
  setting->SetStringRaw(text);
  settingsChanged = true;
}

void InterfaceRoot::SetSettingBool(size_t index, bool value) {
  Setting* setting = SettingAt(index);
  if (!setting || setting->GetBool() == value) return;
  setting->SetIntRaw(value ? 1 : 0);
  settingsChanged = true;
}

void InterfaceRoot::SetSettingInt(size_t index, int32_t value) {
  Setting* setting = SettingAt(index);
  if (!setting || (setting->Type() == Setting::kInt && setting->GetInt() == value)) return;
  setting->SetIntRaw(value);
  settingsChanged = true;
}

void InterfaceRoot::UpdateMousePosition(int32_t x, int32_t y) {
  mouseX = x;
  mouseY = y;
  Note("UpdateMousePosition " + std::to_string(x) + " " + std::to_string(y));
}

void InterfaceRoot::OnMouseWheel(float notches) { Note("OnMouseWheel " + std::to_string(notches)); }

bool InterfaceRoot::PressCommandHotkey(bool shift, uint8_t key) {
  Note("PressCommandHotkey " + std::to_string(shift ? 1 : 0) + " " + std::to_string(key));
  return false;
}

void InterfaceRoot::LookAtUnit(uint16_t unit) { Note("LookAtUnit " + std::to_string(unit)); }

void InterfaceRoot::SendFunctionKeyCommand(int32_t number, bool flag) {
  Note("SendFunctionKeyCommand " + std::to_string(number) + " " + std::to_string(flag ? 1 : 0));
  if (!localPlayer) return;
  PlayerCommand& command = localPlayer->AddCommand(flag ? 6 : 7, 0, 0);
  command.value = static_cast<uint32_t>(number);
  localPlayer->SendQueuedCommands();
}

void InterfaceRoot::ConsoleTypeCharacter(uint8_t character) { consoleInputLine_.push_back(static_cast<char>(character)); }

void InterfaceRoot::ConsoleDeleteLastCharacter() {
  if (!consoleInputLine_.empty()) consoleInputLine_.pop_back();
}
