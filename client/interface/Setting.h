// One interface setting: an int, a float or a text under a name, read in any of the three
// forms. Asking for the text of a number turns the setting into that text for good.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class Setting {
 public:
  // Type bytes as a skin stores them; any other byte reads as an empty value.
  static constexpr uint8_t kInt = 0;
  static constexpr uint8_t kFloat = 1;
  static constexpr uint8_t kString = 2;

  Setting() = default;

  // int: not 0; float: not 0.0 (NaN counts as true); text: present, not empty and not
  // starting with "0"; other types false.
  bool GetBool() const;
  // int: the value; float: truncated toward zero, saturated at the 32-bit limits (NaN 0);
  // text: its leading decimal number, saturated (0 without digits or text); other types 0.
  int32_t GetInt() const;
  // int: converted; float: the value; text: its leading number (0 without one); other types 0.
  float GetFloat() const;
  // A number first becomes its text ("%d", "%g") and the setting a text setting. The text,
  // or null for a text setting without one and for other types.
  const std::string* GetString();

  // These neither mark the settings table as changed nor persist the value.
  void SetIntRaw(int32_t value);
  void SetFloatRaw(float value);
  void SetStringRaw(std::string_view text);
  // Integer 0.
  void Clear();

  uint8_t Type() const { return type_; }
  // A skin may store any type byte; a text value is dropped first.
  void SetTypeRaw(uint8_t type);

  const std::optional<std::string>& Name() const { return name_; }
  void SetName(std::string_view name) { name_ = std::string(name); }
  void ReleaseName() { name_.reset(); }

  uint16_t number = 0;  // the settings table's own number of the setting

 private:
  uint8_t type_ = kInt;
  int32_t int_ = 0;
  float float_ = 0.0f;
  std::optional<std::string> text_;
  std::optional<std::string> name_;
};

// "%g" of a float, the same in every locale.
std::string FormatSettingFloat(float value);
