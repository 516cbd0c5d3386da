// The memory routines that the compiler may call for copies and clears,
// where there is no C library: under DOS and in the browser. Built so that
// the loops below are not turned back into calls of themselves.
#include <stddef.h>

extern "C" {

void* memcpy(void* to, const void* from, size_t count) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  while (count--)
    *d++ = *s++;
  return to;
}

void* memmove(void* to, const void* from, size_t count) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  if (d < s) return memcpy(to, from, count);
  while (count--)
    d[count] = s[count];
  return to;
}

void* memset(void* to, int value, size_t count) {
  auto* d = static_cast<unsigned char*>(to);
  while (count--)
    *d++ = static_cast<unsigned char>(value);
  return to;
}

int memcmp(const void* a, const void* b, size_t count) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  for (; count--; ++x, ++y) {
    if (*x != *y) return *x - *y;
  }
  return 0;
}
}
