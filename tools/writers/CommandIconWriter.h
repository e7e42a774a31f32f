// Command icons from readable pictures: a source of "texture NAME W H ... end" pictures in
// the skin compiler's picture statements, each written beside a scenario as the colour and
// alpha pair "<NAME>-rgb.png" and "<NAME>-a.png" that the client loads by base name.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace content {

struct CommandIcon {
  std::string name;
  std::vector<uint8_t> colourPng;
  std::vector<uint8_t> alphaPng;
};

// The pictures of the source, in order; false with the compiler's first error.
bool DrawCommandIcons(std::string_view source, const std::string& sourceName, std::vector<CommandIcon>& icons,
                      std::string& error);
// Draws the source and writes each pair into `folder`; false with what failed.
bool WriteCommandIcons(std::string_view source, const std::string& sourceName, const std::string& folder,
                       std::string& error);

}  // namespace content
