/*
 * Turns readable model and texture-set sources into the writers' binary files. Reader hands out
 * non-blank lines with comments removed, split into words, and keeps the line number for "line N:
 * reason" errors. ParseModelText fills a ModelFileSource line by line and attaches key lines to
 * the most recent track. Only after the last line does it build either billboard strips from
 * Figure or a box mesh with flat-colour images. ParseSetText does the same for a set with one box
 * and an 8 x 8 colour, and WriteModelsFromFolder parses, encodes and saves each source of a folder
 * in name order, stopping at the first failure.
 */
#include "ModelText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <dirent.h>
#include <sstream>

#include "sys/Files.h"
#include "writers/ImageWriter.h"
#include "writers/WriterFiles.h"

namespace modeltext {
namespace {

// Full extents of the box: width along x, depth along y, height along z; a unit cube when no "box"
// line is given.
struct Box {
  float width = 1.0f, depth = 1.0f, height = 1.0f;
};

// A box standing on z = 0 (models are stored with z up), 12 triangles, uv 0..1 on each face.
content::ModelMesh BoxMesh(const Box& box, const std::vector<std::array<float, 3>>& offsets) {
  const float x = box.width / 2, y = box.depth / 2, h = box.height;
  // Each face: its normal and four corners counter-clockwise seen from outside.
  struct Face {
    std::array<float, 3> n;
    std::array<std::array<float, 3>, 4> c;
  };
  const std::array<Face, 6> faces{{
      {{0, 0, 1}, {{{-x, -y, h}, {x, -y, h}, {x, y, h}, {-x, y, h}}}},
      {{0, 0, -1}, {{{-x, y, 0}, {x, y, 0}, {x, -y, 0}, {-x, -y, 0}}}},
      {{1, 0, 0}, {{{x, -y, 0}, {x, y, 0}, {x, y, h}, {x, -y, h}}}},
      {{-1, 0, 0}, {{{-x, y, 0}, {-x, -y, 0}, {-x, -y, h}, {-x, y, h}}}},
      {{0, 1, 0}, {{{x, y, 0}, {-x, y, 0}, {-x, y, h}, {x, y, h}}}},
      {{0, -1, 0}, {{{-x, -y, 0}, {x, -y, 0}, {x, -y, h}, {-x, -y, h}}}},
  }};
  constexpr std::array<std::array<float, 2>, 4> kUv{{{0, 1}, {1, 1}, {1, 0}, {0, 0}}};
  // Each quad becomes the triangles 0-1-2 and 0-2-3, which keep the corners' counter-clockwise
  // winding.
  constexpr std::array<int, 6> kCorners{0, 1, 2, 0, 2, 3};
  content::ModelMesh mesh;
  for (size_t face = 0; face < faces.size(); ++face) {
    // Texture coordinates are stored once, 6 faces x 6 corners x 2 = 72 floats, and serve every
    // frame, so each frame must emit its vertices in this same face and corner order.
    for (int k : kCorners) mesh.uv.insert(mesh.uv.end(), kUv[size_t(k)].begin(), kUv[size_t(k)].end());
  }
  // One frame per offset, each the whole box shifted by it: 36 vertices with the face normal
  // repeated for each. No offsets means no frames, which is why ParseModelText adds one at the
  // origin.
  for (const auto& o : offsets) {
    content::ModelMesh::Frame frame;
    for (const Face& f : faces) {
      for (int k : kCorners) {
        frame.normals.insert(frame.normals.end(), f.n.begin(), f.n.end());
        const auto& c = f.c[size_t(k)];
        frame.positions.insert(frame.positions.end(), {c[0] + o[0], c[1] + o[1], c[2] + o[2]});
      }
    }
    mesh.frames.push_back(std::move(frame));
  }
  return mesh;
}

// Pixel count times the colour's bytes, so the colour's length sets the channel count: 8 x 8 with
// three bytes gives 192 bytes.
std::vector<uint8_t> Flat(int w, int h, std::initializer_list<uint8_t> colour) {
  std::vector<uint8_t> p;
  for (int i = 0; i < w * h; ++i) p.insert(p.end(), colour);
  return p;
}

// A square mask: 255 inside the middle half, 0 around it.
std::vector<uint8_t> MiddleMask(int size) {
  // Size 16 sets rows and columns 4 to 11, an 8 x 8 square; below 4 the margin size / 4 is 0 and
  // the whole mask is 255.
  std::vector<uint8_t> p(size_t(size) * size, 0);
  for (int y = size / 4; y < size - size / 4; ++y) {
    for (int x = size / 4; x < size - size / 4; ++x) p[size_t(y) * size + x] = 255;
  }
  return p;
}

struct Reader {
  std::istringstream lines;
  // Counts every line read, blank and comment lines included, so Fail reports the source line of
  // the words last returned.
  int number = 0;
  std::string error;
  explicit Reader(const std::string& text) : lines(text) {}
  // The next line that is not blank or a comment, split into words.
  bool Next(std::vector<std::string>& words) {
    std::string line;
    while (std::getline(lines, line)) {
      ++number;
      if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
      std::istringstream in(line);
      words.clear();
      for (std::string w; in >> w;) words.push_back(w);
      if (!words.empty()) return true;
    }
    return false;
  }
  bool Fail(const std::string& reason) {
    error = "line " + std::to_string(number) + ": " + reason;
    return false;
  }
};

// A word counts only if strtof consumes all of it and the result is finite, so "1.5x", "nan",
// "inf" and values that overflow a float all fail.
bool Number(const std::string& word, float& out) {
  char* end = nullptr;
  out = std::strtof(word.c_str(), &end);
  return end && *end == '\0' && std::isfinite(out);
}

bool Numbers(const std::vector<std::string>& words, size_t count, std::vector<float>& out) {
  // Needs exactly `count` numbers after the key word; on failure `out` may hold a partial result,
  // which callers read only after true.
  if (words.size() != count + 1) return false;
  out.resize(count);
  for (size_t i = 0; i < count; ++i) {
    if (!Number(words[i + 1], out[i])) return false;
  }
  return true;
}

// Clamps, then truncates: 127.9 becomes 127, -3 becomes 0 and 300 becomes 255.
uint8_t Byte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f)); }

// "key time frame mask values..." into a key.
bool Key(const std::vector<std::string>& w, content::ModelKey& key) {
  // Time, frame and mask are required; any number of values may follow, including none.
  if (w.size() < 4) return false;
  float time, frame, mask;
  if (!Number(w[1], time) || !Number(w[2], frame) || !Number(w[3], mask)) return false;
  key.time = time;
  key.frame = static_cast<uint16_t>(frame);
  key.mask = static_cast<uint32_t>(mask);
  for (size_t i = 4; i < w.size(); ++i) {
    float v;
    if (!Number(w[i], v)) return false;
    key.values.push_back(v);
  }
  return true;
}

// Frames of a strip for a rotation mask (the writer's multiplier): 1, 2, 4 or 8.
int StripFrames(uint8_t mask) {
  // Any mask not listed, 0 included, gives a single frame.
  switch (mask) {
    case 10: return 2;
    case 21: case 42: case 85: case 170: return 4;
    case 255: return 8;
    default: return 1;
  }
}

// A standing figure per stored facing, stacked along the strip: a head, a body with a team
// band across it, transparent around; a lighter stripe moves across the body from facing to
// facing so that the turns show.
content::ModelTextureEntry Figure(uint16_t tall, uint16_t wide, uint8_t mask, const std::array<uint8_t, 3>& colour,
                                  bool team) {
  content::ModelTextureEntry e;
  e.a = tall;
  e.b = wide;
  e.kind = mask;
  e.flags = team ? 1 : 0;
  // The picture holds frames x wide x tall RGBA pixels, one facing after the other. The team mask,
  // one byte per pixel, is built only when team is set.
  const int frames = StripFrames(mask);
  const int w = wide, h = tall;
  const int left = w / 4, right = w - w / 4;  // body columns [left, right)
  for (int f = 0; f < frames; ++f) {
    // The stripe steps one column per facing and wraps across the body: wide 8 gives body columns
    // 2..5, so eight facings put it at 2, 3, 4, 5, 2, 3, 4, 5; max keeps the divisor at least 1.
    const int stripe = left + f % std::max(1, right - left);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // With tall 16 the head takes rows 0..3, one column narrower than the body on each side;
        // the body takes rows 4..15 and the band rows 6..9.
        const bool head = y < h / 4 && x >= left + 1 && x < right - 1;
        const bool body = y >= h / 4 && x >= left && x < right;
        const bool band = body && y >= h / 2 - h / 8 && y < h / 2 + h / 8;
        std::array<uint8_t, 3> c = colour;
        if (body && x == stripe)
          for (auto& v : c) v = static_cast<uint8_t>(std::min(255, v + 60));
        const uint8_t alpha = (head || body) ? 255 : 0;
        e.rgba.insert(e.rgba.end(), {c[0], c[1], c[2], alpha});
        if (team) e.team.push_back(band ? 255 : 0);
      }
    }
  }
  return e;
}

}  // namespace

bool ParseModelText(const std::string& text, ModelText& out, std::string& error) {
  // Resetting `out` keeps nothing from an earlier parse. Lines for "frame", "billboard", "track"
  // and "projectile" add entries, and every other key overwrites its value when repeated.
  out = ModelText{};
  content::ModelFileSource& m = out.model;
  m.mesh = true;
  Reader r(text);
  Box box;
  std::vector<std::array<float, 3>> offsets;
  std::array<uint8_t, 3> colour{128, 128, 128};
  int iconSize = 16;
  bool team = false;
  struct Strip {
    uint16_t tall = 0, wide = 0;
    uint8_t mask = 0;
  };
  std::vector<Strip> strips;
  std::vector<std::string> w;
  std::vector<float> n;
  // Points at the last track added; key, launch, move, muzzle, billboard-size and projectile-mesh
  // lines before any track fall through to the error.
  content::ModelTrack* track = nullptr;
  const auto fail = [&](const std::string& reason) {
    r.Fail(reason);
    error = r.error;
    return false;
  };
  while (r.Next(w)) {
    const std::string& k = w[0];
    // A known key with the wrong number of words, a bad number or a value out of range matches no
    // branch and fails as unknown or malformed.
    if (k == "file" && w.size() == 2) {
      out.file = w[1];
    } else if (k == "head" && Numbers(w, 1, n)) {
      m.head = static_cast<uint32_t>(n[0]);
    } else if (k == "height" && Numbers(w, 1, n)) {
      m.height = n[0];
    } else if (k == "footprint" && Numbers(w, 1, n) && n[0] >= 1 && n[0] <= 128) {
      // The mask follows as `size` lines of `size` numbers.
      m.size = static_cast<uint8_t>(n[0]);
      m.mask.clear();
      // Rows come from Reader, so blank and comment lines between them are skipped; each row needs
      // exactly `size` cells, clamped to bytes.
      for (int row = 0; row < m.size; ++row) {
        if (!r.Next(w) || w.size() != m.size) return fail("a footprint row needs " + std::to_string(m.size) + " cells");
        for (const std::string& cell : w) {
          float v;
          if (!Number(cell, v)) return fail("footprint cell is not a number");
          m.mask.push_back(Byte(v));
        }
      }
    } else if (k == "origin" && Numbers(w, 3, n)) {
      m.originOffset = {n[0], n[1], n[2]};
    } else if (k == "box" && Numbers(w, 3, n)) {
      box = {n[0], n[1], n[2]};
    } else if (k == "frame" && Numbers(w, 3, n)) {
      offsets.push_back({n[0], n[1], n[2]});
    } else if (k == "colour" && Numbers(w, 3, n)) {
      colour = {Byte(n[0]), Byte(n[1]), Byte(n[2])};
    } else if (k == "icon" && Numbers(w, 1, n) && n[0] >= 1 && n[0] <= 256) {
      iconSize = static_cast<int>(n[0]);
    } else if (k == "billboard" && Numbers(w, 3, n) && n[0] >= 1 && n[0] <= 256 && n[1] >= 1 && n[1] <= 256 &&
               n[2] >= 0 && n[2] <= 255) {
      // A picture strip (height, width, rotation mask) in place of the box mesh.
      strips.push_back({static_cast<uint16_t>(n[0]), static_cast<uint16_t>(n[1]), static_cast<uint8_t>(n[2])});
    } else if (k == "team" && Numbers(w, 1, n)) {
      team = n[0] != 0;
    } else if (k == "track" && w.size() == 2) {
      m.tracks.push_back({});
      track = &m.tracks.back();
      track->name = w[1];
    } else if (track && k == "key") {
      content::ModelKey key;
      if (!Key(w, key)) return fail("a key is: key time frame mask values...");
      track->keys.push_back(key);
    } else if (track && k == "projectile-key") {
      content::ModelKey key;
      if (!Key(w, key)) return fail("a projectile key is: projectile-key time frame mask values...");
      track->projectileKeys.push_back(key);
    } else if (track && k == "launch" && Numbers(w, 2, n)) {
      track->launchKey = static_cast<uint8_t>(n[0]);
      track->impactKey = static_cast<uint8_t>(n[1]);
    } else if (track && k == "move" && Numbers(w, 2, n)) {
      track->moveStartKey = static_cast<uint8_t>(n[0]);
      track->moveEndKey = static_cast<uint8_t>(n[1]);
    } else if (track && k == "muzzle" && Numbers(w, 3, n)) {
      track->muzzleOffset = {n[0], n[1], n[2]};
    } else if (track && k == "billboard-size" && Numbers(w, 1, n)) {
      track->billboardSize = Byte(n[0]);
    } else if (track && k == "projectile-mesh" && Numbers(w, 1, n)) {
      track->projectileMesh = static_cast<uint16_t>(n[0]);
    } else if (k == "projectile" && w.size() == 2) {
      m.projectileMeshNames.push_back(w[1]);
    } else {
      return fail("unknown or malformed line \"" + k + "\"");
    }
  }
  if (out.file.empty()) return fail("no file name");
  // With any billboard line the box, frames and images are not built. Colour and team are read
  // only after the last line, so every strip uses their final values wherever those lines appear.
  if (!strips.empty()) {
    m.mesh = false;
    for (const Strip& strip : strips) m.entries.push_back(Figure(strip.tall, strip.wide, strip.mask, colour, team));
    return true;
  }
  if (offsets.empty()) offsets.push_back({0, 0, 0});
  m.frames = BoxMesh(box, offsets);
  // Icon: the colour with opaque alpha; team mask in the middle of icon and body.
  m.blobs[0] = content::MakeImageBlob(content::BlobFormat::Png, iconSize, iconSize, 3,
                                      Flat(iconSize, iconSize, {colour[0], colour[1], colour[2]}));
  m.blobs[1] = content::MakeImageBlob(content::BlobFormat::Png, iconSize, iconSize, 1, Flat(iconSize, iconSize, {255}));
  m.blobs[3] = content::MakeImageBlob(content::BlobFormat::Jpeg, 16, 16, 3, Flat(16, 16, {colour[0], colour[1], colour[2]}));
  // Every icon image is iconSize square, 16 unless an icon line says otherwise; slots 2 and 4 are
  // filled only for team models and stay as reset otherwise.
  if (team) {
    m.blobs[2] = content::MakeImageBlob(content::BlobFormat::Png, iconSize, iconSize, 1, MiddleMask(iconSize));
    m.blobs[4] = content::MakeImageBlob(content::BlobFormat::Png, 16, 16, 1, MiddleMask(16));
  }
  return true;
}

// Same line rules as ParseModelText with four keys; the colour defaults to white and the box to a
// unit cube.
bool ParseSetText(const std::string& text, SetText& out, std::string& error) {
  out = SetText{};
  Reader r(text);
  Box box;
  std::array<uint8_t, 3> colour{255, 255, 255};
  float glow = 0;
  std::vector<std::string> w;
  std::vector<float> n;
  while (r.Next(w)) {
    if (w[0] == "file" && w.size() == 2) {
      out.file = w[1];
    } else if (w[0] == "box" && Numbers(w, 3, n)) {
      box = {n[0], n[1], n[2]};
    } else if (w[0] == "colour" && Numbers(w, 3, n)) {
      colour = {Byte(n[0]), Byte(n[1]), Byte(n[2])};
    } else if (w[0] == "glow" && Numbers(w, 1, n)) {
      glow = n[0];
    } else {
      r.Fail("unknown or malformed line \"" + w[0] + "\"");
      error = r.error;
      return false;
    }
  }
  if (out.file.empty()) {
    error = "no file name";
    return false;
  }
  out.set.blobs[0] = content::MakeImageBlob(content::BlobFormat::Png, 8, 8, 3, Flat(8, 8, {colour[0], colour[1], colour[2]}));
  // Glow scales the colour into a second 8 x 8 image, clamped: colour 200 with glow 1.5 gives 255,
  // with 0.5 gives 100. A glow of 0 or below adds no image.
  if (glow > 0) {
    out.set.blobs[2] =
        content::MakeImageBlob(content::BlobFormat::Png, 8, 8, 3, Flat(8, 8, {Byte(colour[0] * glow), Byte(colour[1] * glow), Byte(colour[2] * glow)}));
  }
  out.set.mesh = BoxMesh(box, {{0, 0, 0}});
  return true;
}

bool WriteModelsFromFolder(const std::string& sourceFolder, const std::string& outputFolder,
                           std::vector<std::string>& written, std::string& error) {
  std::vector<std::string> names;
  // readdir also yields "." and ".." and unrelated files; the suffix check below drops them.
  if (DIR* dir = opendir(sourceFolder.c_str())) {
    while (dirent* e = readdir(dir)) names.push_back(e->d_name);
    closedir(dir);
  } else {
    error = sourceFolder + ": cannot read the folder";
    return false;
  }
  // Sorting fixes the order of processing, so the `written` list and the first failure reported do
  // not depend on the directory's order.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const bool isModel = name.ends_with(".model");
    const bool isSet = name.ends_with(".set");
    if (!isModel && !isSet) continue;
    const std::string path = sourceFolder + "/" + name;
    std::string text;
    if (!sys::ReadWholeFile(path, text)) {
      error = path + ": cannot read";
      return false;
    }
    std::string file;
    std::vector<uint8_t> bytes;
    if (isModel) {
      ModelText m;
      if (!ParseModelText(text, m, error)) {
        // Prefixing the source path gives "PATH: line N: reason".
        error = path + ": " + error;
        return false;
      }
      file = m.file;
      bytes = content::EncodeModelFile(m.model);
    } else {
      SetText s;
      if (!ParseSetText(text, s, error)) {
        error = path + ": " + error;
        return false;
      }
      file = s.file;
      bytes = content::EncodeTextureSet(s.set);
    }
    // The output name comes from the source's "file" line, not from the source's own name, and an
    // empty encoding counts as a failure to write. Files saved before a failure stay in place and
    // are listed in `written`.
    if (bytes.empty() || !content::SaveBytes(outputFolder + "/" + file, bytes)) {
      error = path + ": cannot write " + outputFolder + "/" + file;
      return false;
    }
    written.push_back(file);
  }
  return true;
}

}  // namespace modeltext
