/*
 * Holds one path for the whole process, handed out as copies and never freed, so code running
 * during exit still finds it.
 */
#include "app/logs_folder.h"

#include <mutex>

namespace skryer {
namespace {

std::once_flag g_logs_once;
std::filesystem::path* g_logs_folder = nullptr;

}  // namespace

std::filesystem::path logs_folder() { return g_logs_folder ? *g_logs_folder : std::filesystem::path(); }

void record_logs_folder(const std::filesystem::path& folder) {
  std::call_once(g_logs_once, [&] { g_logs_folder = new std::filesystem::path(folder); });
}

}  // namespace skryer
