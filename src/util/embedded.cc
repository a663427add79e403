/*
 * Finds built-in files by a linear scan of a table that ends at a row whose path is null. The
 * views returned point into the table's data, so no file bytes are copied.
 */
#include "util/embedded.h"

namespace skryer::embedded_detail {
struct Row {
  // The end pointer is one past the last byte, so content may hold zero bytes.
  const char* path;
  const char* begin;
  const char* end;
};
extern const Row kRows[];
}  // namespace skryer::embedded_detail

namespace skryer {

std::optional<std::string_view> embedded_file(std::string_view relative_path) {
  for (const auto* row = embedded_detail::kRows; row->path; ++row) {
    if (relative_path == row->path) return std::string_view(row->begin, static_cast<size_t>(row->end - row->begin));
  }
  return std::nullopt;
}

std::vector<std::string_view> embedded_paths() {
  std::vector<std::string_view> out;
  for (const auto* row = embedded_detail::kRows; row->path; ++row) out.emplace_back(row->path);
  return out;
}

}  // namespace skryer
