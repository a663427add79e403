#pragma once
// Reading one HTTP/1.1 request: the request line, the headers the program
// uses, and the body through the same buffer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace skryer::http {

// Where request bytes come from: a socket, or memory in tests and the fuzzer.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Bytes read (0 at the end of the stream), or -1 on an error or time-out.
  virtual long read(char* buffer, size_t size) = 0;
  // The whole request has been read; nothing more will be.
  virtual void request_complete() {}
};

class BufferedReader {
 public:
  static constexpr size_t kBufferSize = 8192;
  explicit BufferedReader(ByteSource& source) : source_(source) {}

  enum class Status { kOk, kEnd, kError };
  // Bytes up to and including the next line feed (or to the end of the
  // stream). kEnd when nothing at all was left to read; kError also when the
  // line grows past max_bytes.
  Status read_line(std::string& line, size_t max_bytes = SIZE_MAX);
  // Exactly n bytes, the request's body; false when fewer arrive. Once they
  // have, the source hears that the request is complete.
  bool read_exact(size_t n, std::string& out);
  bool read_exact(size_t n, char* out);

 private:
  bool fill();
  ByteSource& source_;
  char buffer_[kBufferSize];
  size_t begin_ = 0;
  size_t end_ = 0;
};

struct Request {
  std::string method;
  std::string path = "/";
  uint64_t content_length = 0;
  bool json = false;
  bool overlay = false;
  std::string host;
  // Sent by browsers with every POST and every cross-origin request; the
  // game and curl send none. Lower-cased like the host.
  std::optional<std::string> origin;
  std::string fetch_site;  // "sec-fetch-site", lower-cased; empty when absent
  std::string body;
};

// The value of a content-length header: digits after one optional "+",
// within 64 bits; anything else reads as 0.
uint64_t parse_content_length(std::string_view value);

// A request line or header line longer than this, or a head longer than
// kMaxHeadBytes, closes the connection like a read error: the receive
// time-out alone would let a fast client grow a line without end.
inline constexpr size_t kMaxLineBytes = 65536;
inline constexpr size_t kMaxHeadBytes = 1048576;

// Reads the request line and the headers. Nothing when the connection must be
// closed without an answer (read error, time-out, text that is not UTF-8).
std::optional<Request> read_request_head(BufferedReader& reader);

}  // namespace skryer::http
