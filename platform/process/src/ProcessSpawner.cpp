#include "process/ProcessSpawner.h"

#include "Spawn.h"

#include "util/Thread.h"

#include <cerrno>
#include <sys/wait.h>
#include <thread>

namespace Platform {

pid_t ProcessSpawner::Spawn(const std::string& program, const std::vector<std::string>& args, bool detach,
                            std::string* errorText) {
    const pid_t pid = SpawnProgram(program, args, SpawnOptions{}, errorText);
    if (pid < 0)
        return -1;
    if (detach) {
        Util::startThread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
    return pid;
}

}  // namespace Platform
