// Running programs from the tests: an argument vector, never a shell string;
// the output comes back through a pipe.
#pragma once
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace quarntest {

namespace detail {

inline void readAll(int fd, std::string* out)
{
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0 && out)
            out->append(buffer, static_cast<size_t>(n));
        else if (n == 0 || (n < 0 && errno != EINTR))
            return;
    }
}

// The exit status of a child, -1 when a signal ended it.
inline int waitFor(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace detail

// Runs a program (argv[0]: a path, or a name looked up on PATH) with its
// standard input from a file, its standard output into *out (dropped when out
// is NULL) and its error output into *out as well when withErrors is set, else
// dropped. Returns the exit status; -1 when it could not start or a signal
// ended it.
inline int run(const std::vector<std::string>& argv, std::string* out = nullptr,
    const std::string& inputPath = "/dev/null", bool withErrors = false)
{
    if (argv.empty())
        return -1;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int fds[2] = {-1, -1};
    if (out && pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inputPath.c_str(), O_RDONLY, 0);
    if (out) {
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        if (withErrors)
            posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    if (!out || !withErrors)
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (out) {
        close(fds[1]);
        out->clear();
        if (rc == 0)
            detail::readAll(fds[0], out);
        close(fds[0]);
    }
    return rc == 0 ? detail::waitFor(pid) : -1;
}

// Runs a program as run() does, with its standard output into *out and its
// error output into *errors, kept apart (both read as the program writes,
// so neither pipe can fill and stall it).
inline int runSeparately(const std::vector<std::string>& argv, std::string* out, std::string* errors)
{
    if (argv.empty())
        return -1;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int outFds[2], errFds[2];
    if (pipe2(outFds, O_CLOEXEC) != 0)
        return -1;
    if (pipe2(errFds, O_CLOEXEC) != 0) {
        close(outFds[0]);
        close(outFds[1]);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errFds[1], 2);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(outFds[1]);
    close(errFds[1]);
    std::string texts[2];
    if (rc == 0) {
        pollfd fds[2] = {{outFds[0], POLLIN, 0}, {errFds[0], POLLIN, 0}};
        for (int open = 2; open > 0;) {
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char buffer[65536];
                ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    texts[i].append(buffer, static_cast<size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
    }
    close(outFds[0]);
    close(errFds[0]);
    if (out)
        *out = texts[0];
    if (errors)
        *errors = texts[1];
    return rc == 0 ? detail::waitFor(pid) : -1;
}

// What runWithoutRights returns when the child could not give up root's rights.
constexpr int kCouldNotDropRights = 125;

// Runs body in a child process that first gives up the superuser's rights
// (becoming nobody, 65534, when the test runs as root: root ignores file
// permissions, which some tests need to meet). The body's return value (0 to
// 255) is the child's exit status and what it puts into its string comes back
// in *report. Returns that status, kCouldNotDropRights, or -1 when the child
// could not start or died. Files the child must write belong to nobody first
// (chown them when geteuid() is 0).
inline int runWithoutRights(const std::function<int(std::string& report)>& body, std::string* report = nullptr)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    // What the test printed goes out once, not again from the child's copy.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        close(fds[0]);
        if (geteuid() == 0
            && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0
                || setresuid(65534, 65534, 65534) != 0 || geteuid() == 0))
            _exit(kCouldNotDropRights);
        std::string text;
        int rc = body(text);
        for (size_t done = 0; done < text.size();) {
            ssize_t n = write(fds[1], text.data() + done, text.size() - done);
            if (n <= 0 && errno != EINTR)
                break;
            done += n > 0 ? static_cast<size_t>(n) : 0;
        }
        // No exit handlers: they belong to the test process.
        _exit(rc & 0xff);
    }
    close(fds[1]);
    std::string text;
    detail::readAll(fds[0], &text);
    close(fds[0]);
    if (report)
        *report = text;
    return detail::waitFor(pid);
}

// A program of the build tree this test program belongs to:
// <build>/tests/<folder>/<program> -> <build>/tools/<name>.
inline std::string buildTool(const std::string& name)
{
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "";
    self[n] = 0;
    std::string path(self);
    for (int up = 0; up < 3; ++up)
        path = path.substr(0, path.rfind('/'));
    return path + "/tools/" + name;
}

} // namespace quarntest
