// 32 cells at once, as GCC's and Clang's vector extension: plain loads,
// stores and arithmetic that the compiler turns into whatever vectors the
// target has, at any optimisation level (its vectoriser leaves the loops
// scalar at -O2). The rule pass and the plane copies work in it.
#pragma once

#include <cstdint>

typedef std::uint8_t CellVector __attribute__((vector_size(32)));
inline constexpr std::int32_t vectorCells = 32;  // cells in a CellVector
static_assert(sizeof(CellVector) == vectorCells);
