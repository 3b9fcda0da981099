#include "Spawn.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace Platform {

pid_t SpawnProgram(const std::string& program, const std::vector<std::string>& args, const SpawnOptions& options,
                   std::string* errorText)
{
    if (program.empty() || program[0] != '/') {
        if (errorText)
            *errorText = "not an absolute program path";
        return -1;
    }
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // The client catches SIGTERM, SIGINT and fatal signals, and whoever started
    // it may have left some ignored (SIGPIPE, SIGCHLD): the child starts clean.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.ownSession) {
        // Away from the caller's terminal: its hang-up does not reach the child.
        flags |= POSIX_SPAWN_SETSID;
    } else if (options.ownGroup) {
        // Group 0: the child leads a group of its own, which its own children join.
        posix_spawnattr_setpgroup(&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr, flags);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!options.workDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workDir.c_str());
    if (options.outputFd >= 0) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, options.outputFd, 1);
        posix_spawn_file_actions_adddup2(&actions, options.outputFd, 2);
    }
    // The child keeps stdin, stdout and stderr only: a listening socket or an
    // open file of the client left in a game or xdg-open would stay taken after
    // the client exits. Closing in the child covers descriptors that other
    // threads opened without close-on-exec. The actions run in order, so this
    // comes after the output descriptor was copied to 1 and 2.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        if (errorText)
            *errorText = std::strerror(rc);
        return -1;
    }
    return pid;
}

}  // namespace Platform
