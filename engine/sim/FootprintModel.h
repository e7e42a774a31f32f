// A footprint model: the square masks of cells an object covers, one per rotation (eighths
// of a turn), and its obstacle height. Unit types and terrain objects both name one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class ByteReader;

struct FootprintModel {
  // The five bytes every model file starts with.
  static constexpr char kMagic[5] = {'C', 'M', 'D', 'L', '\0'};

  // A side above this is refused at load, which keeps every footprint's cell lists small.
  static constexpr uint32_t kMaxSide = 128;
  static constexpr int kDirections = 8;

  bool used = false;
  float height = 0.0f;     // obstacle height
  uint8_t side = 0;        // cells per side
  uint16_t cellCount = 0;  // nonzero cells of mask 0
  std::vector<uint8_t> masks;  // eight side x side masks, row by row (y then x)

  // The mask of a rotation (taken mod 8); empty for an unused model.
  std::span<const uint8_t> Mask(uint32_t rotation) const;
  // The byte of mask `direction` at (x, y); 0 outside the square or for an unused model.
  uint8_t Cell(int direction, int x, int y) const;

  // Sets mask 0 (n x n bytes, at most 128 per side) and builds the other seven.
  void SetBaseMask(uint8_t n, std::span<const uint8_t> mask0);

  // Reads the head of a model file (the 5-byte magic, a u32, height f32, side u8, mask 0) and
  // builds the rotations. False with a reason for a file without the magic, a short file, a
  // side above 128 or a height that is not a finite number, leaving the model unchanged. The rest of the file (meshes
  // and images) is not read.
  bool Read(std::span<const uint8_t> bytes, std::string& error);
  // The same from a reader, which the model file loader goes on reading: on success the
  // reader stands just after mask 0, on failure it has failed.
  bool Read(ByteReader& reader, std::string& error);
  // Loads from a file. The name "." means no model, and a file that cannot be opened leaves
  // the model unused; both succeed. A file that can be opened but is damaged fails.
  bool Load(const std::string& path, std::string& error);

  // Masks 1 to 7 from mask 0, each turned by a further eighth of a turn, and the cell count.
  void BuildRotations();
  // Turns an n x n grid by `angle` radians about its middle into `out` (n x n).
  static void RotateMask(std::span<const uint8_t> source, uint32_t n, float angle, std::span<uint8_t> out);

  bool operator==(const FootprintModel&) const = default;
};
