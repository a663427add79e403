/*
 * Refreshes the settings page on each change of the online service's state and, when the service
 * is up, an account is linked and record files wait, starts a job that uploads them.
 */
#include "record/network_change.h"

#include "app/background.h"
#include "app/job_thread.h"
#include "app/notices.h"
#include "http/server.h"
#include "net/network_state.h"
#include "record/record_files.h"
#include "record/record_upload.h"

namespace skryer {

void on_network_state_change(platform::App& app, http::Server& server, bool ok) {
  notify::push_settings_page_state(app);
  OnlineCfg account = server.online.copy();
  std::filesystem::path folder = server.records_dir;
  if (!ok || account.token.empty() || pending_record_count(folder) == 0) return;
  // The job works on its own copies of account and folder, so a later account change misses a
  // running pass.
  platform::App* handle = &app;
  (void)start_job_thread(background_threads(app), "record-upload",
                         [handle, account, folder] { upload_records_and_refresh(*handle, account, folder); });
}

void store_network_state_callback(platform::App& app, std::shared_ptr<http::Server> server) {
  platform::App* handle = &app;
  set_network_state_callback([handle, server](bool ok) { on_network_state_change(*handle, *server, ok); });
}

}  // namespace skryer
