#pragma once
// Uploading match record files to the online service: one file after it is
// saved, or a pass over every pending file. A file the service has taken is
// renamed from ".json" to ".sent" and never sent again.
#include <filesystem>
#include <string>

#include "online/online_cfg.h"
#include "util/result.h"

namespace skryer {
namespace platform {
class App;
}

// Sends one record file to "{base}/api/matches". Fails without a request
// when the account has no token.
Result<void> upload_match_record(const OnlineCfg& account, const std::filesystem::path& path);

// Sends every pending record of the folder in name order; failures are
// silent. A pass started while another runs returns at once.
void upload_pending_records(const OnlineCfg& account, const std::filesystem::path& folder);

// Thread bodies, each given its own copy of the account. The single upload
// logs its outcome; the passes log nothing per file.
void upload_record_thread(OnlineCfg account, std::filesystem::path path, std::string file_name);
void upload_records_thread(OnlineCfg account, std::filesystem::path records_dir);
// The pass, then the settings page's refresh, so its pending count follows.
// It uses the application at its end: start it in background_threads(app).
void upload_records_and_refresh(platform::App& app, OnlineCfg account, std::filesystem::path records_dir);

}  // namespace skryer
