/* Process and user identity: liveness of other processes, login and
 * program names, group membership. */
#ifndef VXM_PROC_H
#define VXM_PROC_H

#include <cstdint>
#include <string>
#include <vector>

namespace vxm {

/* Start time of a process (clock ticks since boot), 0 when it is gone. */
int64_t vxm_proc_start_time(int64_t pid);
/* True while the process with this pid and start time runs. */
bool vxm_proc_alive(int64_t pid, int64_t startTime);
/* This process's id, asked of the system once per process (a fork's child
 * asks again). */
int64_t vxm_own_pid();
/* Login name of the real user of this process. */
std::string vxm_login_name();
/* Name of the running program (at most 28 characters used by callers). */
std::string vxm_program_name();
/* Groups of a user (by name); empty for an unknown user. */
std::vector<std::string> vxm_user_groups(const std::string &user);
/* True for an existing operating-system user of that name. */
bool vxm_user_exists(const std::string &user);

}  // namespace vxm

#endif
