#pragma once
// The connect-job flag: true while the game-connection job runs, so that its
// message boxes do not close the settings window.
namespace skryer {

bool connect_job_running();
void set_connect_job_running(bool running);
// Sets the flag; false when it was set already (a job runs).
bool claim_connect_job();

}  // namespace skryer
