/*
 * Reads a request through one fixed buffer: lines for the head, then the announced number of bytes
 * for the body. The same reader must serve both, because the buffer may already hold the body's
 * first bytes when the head ends. A header that is repeated overwrites its earlier value.
 */
#include "http/request.h"

#include <cstring>
#include <limits>

#include "util/text.h"

namespace skryer::http {

// Starts over at the front of the buffer, so it may run only when every byte there is used. The
// end of the stream is a success that leaves end_ at 0.
bool BufferedReader::fill() {
  begin_ = 0;
  end_ = 0;
  long n = source_.read(buffer_, kBufferSize);
  if (n < 0) return false;
  end_ = static_cast<size_t>(n);
  return true;
}

BufferedReader::Status BufferedReader::read_line(std::string& line, size_t max_bytes) {
  line.clear();
  for (;;) {
    if (line.size() > max_bytes) return Status::kError;
    if (begin_ == end_) {
      if (!fill()) return Status::kError;
      // A last line without a line feed still counts; the call after it reports kEnd.
      if (end_ == 0) return line.empty() ? Status::kEnd : Status::kOk;
    }
    const char* start = buffer_ + begin_;
    const void* lf = std::memchr(start, '\n', end_ - begin_);
    if (lf) {
      size_t n = static_cast<size_t>(static_cast<const char*>(lf) - start) + 1;
      line.append(start, n);
      begin_ += n;
      return line.size() > max_bytes ? Status::kError : Status::kOk;
    }
    line.append(start, end_ - begin_);
    begin_ = end_;
  }
}

bool BufferedReader::read_exact(size_t n, std::string& out) {
  out.clear();
  out.resize(n);
  return read_exact(n, out.data());
}

bool BufferedReader::read_exact(size_t n, char* out) {
  // Takes what the buffer still holds first; the rest goes from the source straight into `out`,
  // over as many reads as it needs.
  size_t have = std::min(n, end_ - begin_);
  std::memcpy(out, buffer_ + begin_, have);
  begin_ += have;
  while (have < n) {
    long got = source_.read(out + have, n - have);
    if (got <= 0) return false;
    have += static_cast<size_t>(got);
  }
  // Also reached for n = 0, without a read, so an empty body completes the request too.
  source_.request_complete();
  return true;
}

uint64_t parse_content_length(std::string_view value) {
  if (value.empty() || value == "+" || value == "-") return 0;
  if (value[0] == '+') value.remove_prefix(1);
  if (value.empty()) return 0;
  uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return 0;
    uint64_t d = static_cast<uint64_t>(c - '0');
    // Tested before multiplying: at the last digit of 18446744073709551616, n is
    // 1844674407370955161 and the bound 1844674407370955160, so the result is 0 instead of a
    // wrapped number.
    if (n > (std::numeric_limits<uint64_t>::max() - d) / 10) return 0;
    n = n * 10 + d;
  }
  return n;
}

std::optional<Request> read_request_head(BufferedReader& reader) {
  Request request;
  std::string line;
  // A stream that ends at once is no error here: it yields a request with an empty method and the
  // path "/".
  if (reader.read_line(line, kMaxLineBytes) == BufferedReader::Status::kError || !is_valid_utf8(line))
    return std::nullopt;
  size_t head_bytes = line.size();
  auto words = split_unicode_whitespace(line);
  if (!words.empty()) request.method = std::string(words[0]);
  if (words.size() >= 2) {
    std::string_view target = words[1];
    // "/state?x=1" becomes "/state"; without a "?" the whole target is kept.
    request.path = std::string(target.substr(0, target.find('?')));
  }

  for (;;) {
    auto status = reader.read_line(line, kMaxLineBytes);
    if (status == BufferedReader::Status::kError) return std::nullopt;
    head_bytes += line.size();
    if (head_bytes > kMaxHeadBytes) return std::nullopt;
    if (status == BufferedReader::Status::kEnd) break;
    if (!is_valid_utf8(line)) return std::nullopt;
    if (line == "\r\n" || line == "\n") break;
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string_view name = trim_unicode_whitespace(std::string_view(line).substr(0, colon));
    std::string_view value = trim_unicode_whitespace(std::string_view(line).substr(colon + 1));
    if (iequals_ascii(name, "content-length")) {
      request.content_length = parse_content_length(value);
    } else if (iequals_ascii(name, "content-type")) {
      // Only the start is compared, so "application/json; charset=utf-8" counts as well.
      request.json = value.substr(0, 16) == "application/json";
    } else if (iequals_ascii(name, "x-overlay")) {
      request.overlay = value == "1";
    } else if (iequals_ascii(name, "host")) {
      request.host = ascii_lower(value);
    } else if (iequals_ascii(name, "origin")) {
      request.origin = ascii_lower(value);
    } else if (iequals_ascii(name, "sec-fetch-site")) {
      request.fetch_site = ascii_lower(value);
    }
  }
  return request;
}

}  // namespace skryer::http
