// Counts heap allocations by replacing the global allocation functions. It defines them, so
// a program includes it from one source file only.
#pragma once
#include <atomic>
#include <cstdlib>
#include <new>

namespace scripts_test {
inline std::atomic<long> allocations{0};
}  // namespace scripts_test

void* operator new(std::size_t size) {
  scripts_test::allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// gcc takes the free() in a replaced operator delete for a mismatch with operator new.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
