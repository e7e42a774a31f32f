// Model and texture-set sources as text (data/models/*.model, *.set): a footprint, a box mesh
// with its key frames, flat colours for the pictures, and animation tracks. Turned into the
// writers' sources, so the demo's models are made from readable files.
#pragma once
#include <string>
#include <vector>

#include "writers/ModelFileWriter.h"

namespace modeltext {

struct ModelText {
  std::string file;  // output file name
  content::ModelFileSource model;
};

struct SetText {
  std::string file;
  content::TextureSetSource set;
};

// Parses one source. False with "line N: reason" on a bad line.
bool ParseModelText(const std::string& text, ModelText& out, std::string& error);
bool ParseSetText(const std::string& text, SetText& out, std::string& error);

// Writes every *.model and *.set source of `sourceFolder` into `outputFolder`; the names
// written are added to `written`. False with the file and reason on the first failure.
bool WriteModelsFromFolder(const std::string& sourceFolder, const std::string& outputFolder,
                           std::vector<std::string>& written, std::string& error);

}  // namespace modeltext
