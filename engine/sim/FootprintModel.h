// A square footprint with one byte mask per facing (eight eighth-turns), shared by unit
// types and terrain objects. A mask byte is a set of blocking bits; 0 is a free cell.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

struct FootprintModel {
  static constexpr int kDirections = 8;

  bool used = false;
  float height = 0.0f;
  uint8_t size = 0;              // N cells per side
  uint16_t occupiedCells = 0;    // nonzero cells of mask 0
  std::array<std::vector<uint8_t>, kDirections> masks;  // N x N bytes each, row by row

  // The byte of mask `direction` at (x, y); 0 outside the square or for an unused model.
  uint8_t Cell(int direction, int x, int y) const;

  // Sets mask 0 (N x N bytes) and builds masks 1-7 and the occupied cell count.
  void SetBaseMask(uint8_t n, std::vector<uint8_t> mask0);
  void BuildRotations();

  // Rotates a square grid of side n by `angle` radians about its centre; cells that map
  // outside the source are 0.
  static std::vector<uint8_t> RotateMask(const std::vector<uint8_t>& source, int n, float angle);

  bool operator==(const FootprintModel&) const = default;
};
