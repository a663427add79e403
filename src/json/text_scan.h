#pragma once
// Byte scans that the JSON reader and the compact writer share.
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <cstddef>

namespace skryer::json::scan {

#ifdef __SSE2__
// Marks the bytes of 16 that end a plain run: the quote, the backslash,
// control bytes and (compared signed) every byte from 0x80 up.
inline unsigned run_stops(__m128i v) {
  __m128i stop =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                   _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
  return static_cast<unsigned>(_mm_movemask_epi8(stop));
}
#endif

// The end of the run of bytes that a string holds and writes as they are:
// printable ASCII other than the quote and the backslash.
inline const unsigned char* plain_run_end(const unsigned char* p, const unsigned char* end) {
#ifdef __SSE2__
  while (end - p >= 16) {
    unsigned mask = run_stops(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
#endif
  while (p < end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\') ++p;
  return p;
}

// Length of the well-formed UTF-8 sequence at p (lead byte 0x80 or above),
// 0 when it is not one: no overlong forms, no surrogates, nothing above
// U+10FFFF.
inline size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end) {
  auto in = [](unsigned char c, unsigned lo, unsigned hi) { return c >= lo && c <= hi; };
  size_t left = static_cast<size_t>(end - p);
  unsigned char c = p[0];
  if (in(c, 0xC2, 0xDF)) return left >= 2 && in(p[1], 0x80, 0xBF) ? 2 : 0;
  if (in(c, 0xE0, 0xEF)) {
    if (left < 3) return 0;
    unsigned lo = c == 0xE0 ? 0xA0 : 0x80;
    unsigned hi = c == 0xED ? 0x9F : 0xBF;
    return in(p[1], lo, hi) && in(p[2], 0x80, 0xBF) ? 3 : 0;
  }
  if (in(c, 0xF0, 0xF4)) {
    if (left < 4) return 0;
    unsigned lo = c == 0xF0 ? 0x90 : 0x80;
    unsigned hi = c == 0xF4 ? 0x8F : 0xBF;
    return in(p[1], lo, hi) && in(p[2], 0x80, 0xBF) && in(p[3], 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

}  // namespace skryer::json::scan
