/*
 * Checks, repairs, splits and cuts UTF-8 text, and handles ASCII case and decimal integers. The
 * UTF-8 functions walk forward by the length decode_utf8 returns; where it returns 0,
 * is_valid_utf8 stops and the others step over one byte, so their loops end on any input. Returned
 * views point into the caller's text, which must outlive them.
 */
#include "util/text.h"

#include <limits>

namespace skryer {
namespace {

// Decodes one scalar value at text[i]; returns its length, 0 when ill-formed.
size_t decode_utf8(std::string_view text, size_t i, char32_t& out) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char c = byte(i);
  size_t n = text.size() - i;
  if (c < 0x80) {
    out = c;
    return 1;
  }
  auto cont = [&](size_t k) { return k < text.size() && (byte(k) & 0xC0) == 0x80; };
  // C0 and C1 are left out because they could only begin overlong forms of ASCII. Example: C3 A9
  // gives (3 << 6) | 0x29 = 0xE9.
  if (c >= 0xC2 && c <= 0xDF) {
    if (n < 2 || !cont(i + 1)) return 0;
    out = ((c & 0x1F) << 6) | (byte(i + 1) & 0x3F);
    return 2;
  }
  if (c >= 0xE0 && c <= 0xEF) {
    if (n < 3 || !cont(i + 1) || !cont(i + 2)) return 0;
    unsigned char c1 = byte(i + 1);
    if (c == 0xE0 && c1 < 0xA0) return 0;   // overlong
    if (c == 0xED && c1 >= 0xA0) return 0;  // surrogate
    out = ((c & 0x0F) << 12) | ((c1 & 0x3F) << 6) | (byte(i + 2) & 0x3F);
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (n < 4 || !cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
    unsigned char c1 = byte(i + 1);
    // F0 with a second byte below 90 would be overlong (under U+10000), and F4 with 90 or more
    // would pass U+10FFFF.
    if (c == 0xF0 && c1 < 0x90) return 0;
    if (c == 0xF4 && c1 >= 0x90) return 0;
    out = ((c & 0x07) << 18) | ((c1 & 0x3F) << 12) | ((byte(i + 2) & 0x3F) << 6) | (byte(i + 3) & 0x3F);
    return 4;
  }
  return 0;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    char32_t c;
    size_t n = decode_utf8(bytes, i, c);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    char32_t c;
    size_t n = decode_utf8(bytes, i, c);
    if (n == 0) {
      // One U+FFFD for each bad byte, not for each broken sequence: a cut-off E2 82 at the end
      // gives two.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::vector<std::string_view> split_unicode_whitespace(std::string_view text) {
  std::vector<std::string_view> words;
  size_t start = std::string_view::npos;
  for (size_t i = 0; i < text.size();) {
    char32_t c;
    size_t n = decode_utf8(text, i, c);
    // An ill-formed byte stands as U+FFFD, which is not white space, so it stays inside its word.
    if (n == 0) n = 1, c = 0xFFFD;
    if (is_white_space(c)) {
      if (start != std::string_view::npos) words.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += n;
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  // While first equals text.size() nothing has been found; last is the end of the latest character
  // that is not white space, so inner spaces stay.
  size_t first = text.size(), last = 0;
  for (size_t i = 0; i < text.size();) {
    char32_t c;
    size_t n = decode_utf8(text, i, c);
    if (n == 0) n = 1, c = 0xFFFD;
    if (!is_white_space(c)) {
      if (first == text.size()) first = i;
      last = i + n;
    }
    i += n;
  }
  if (first == text.size()) return text.substr(text.size());
  return text.substr(first, last - first);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::optional<int64_t> parse_i64(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulate as a negative number so that INT64_MIN fits.
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    int d = c - '0';
    // Tested before multiplying, since signed overflow is undefined. The division rounds toward
    // zero: with value -922337203685477580, digit 8 passes and gives INT64_MIN, while digit 9
    // makes the bound -922337203685477579 and fails.
    if (value < (std::numeric_limits<int64_t>::min() + d) / 10) return std::nullopt;
    value = value * 10 - d;
  }
  if (!negative) {
    // 9223372036854775808 without a minus fits only in its negative form, and negating that would
    // overflow.
    if (value == std::numeric_limits<int64_t>::min()) return std::nullopt;
    value = -value;
  }
  return value;
}

std::string_view utf8_prefix(std::string_view text, size_t count) {
  size_t i = 0;
  for (size_t k = 0; k < count && i < text.size(); ++k) {
    char32_t c;
    size_t n = decode_utf8(text, i, c);
    // An ill-formed byte counts as one character, so the cut never splits a well-formed one.
    i += n == 0 ? 1 : n;
  }
  return text.substr(0, i);
}

}  // namespace skryer
