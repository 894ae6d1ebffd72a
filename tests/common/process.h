// Running programs from the tests: an argument vector, never a shell string;
// the output comes back through a pipe.
#pragma once
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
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


// Debian's python3 runs the oracle scripts through a fork server
// (python_server.py, which says why) when the tests know where it is; these
// start a run there and collect its exit status. QUARN_PYTHON_SERVER=0 in the
// environment runs the interpreter itself every time.
#ifdef QUARN_TESTS_COMMON
inline bool writeWhole(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// One reply line of the server ("" at the end of the connection).
inline std::string serverLine(int socketFd)
{
    std::string line;
    char c = 0;
    for (;;) {
        ssize_t n = read(socketFd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || c == '\n')
            return line;
        line.push_back(c);
    }
}

inline int connectTo(const std::string& path)
{
    sockaddr_un address {};
    if (path.size() >= sizeof address.sun_path)
        return -1;
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, path.size());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A connection to the server of this user and this server script, started
// when there is none; -1 when none can be had. The socket lives in a folder
// that only this user may enter, so no one else can answer in its place.
inline int pythonServer()
{
    const char* setting = getenv("QUARN_PYTHON_SERVER");
    if (setting && std::string(setting) == "0")
        return -1;
    std::string script = std::string(QUARN_TESTS_COMMON) + "/python_server.py";
    struct stat info {};
    if (stat(script.c_str(), &info) != 0)
        return -1;
    std::string folder = "/tmp/quarn-python-" + std::to_string(geteuid());
    mkdir(folder.c_str(), 0700);
    struct stat dir {};
    if (lstat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode) || dir.st_uid != geteuid() || (dir.st_mode & 077))
        return -1;
    // A changed server script gets a server of its own.
    size_t key = std::hash<std::string>()(script + ":" + std::to_string(info.st_mtim.tv_sec) + "."
        + std::to_string(info.st_mtim.tv_nsec) + ":" + std::to_string(info.st_size));
    std::string path = folder + "/" + std::to_string(key);
    int fd = connectTo(path + ".sock");
    if (fd >= 0)
        return fd;
    int lock = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0)
        return -1;
    while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
    fd = connectTo(path + ".sock");
    if (fd < 0) {
        unlink((path + ".sock").c_str());
        // setsid -f leaves the server to no one: it outlives this test.
        std::vector<std::string> argv {"/usr/bin/setsid", "-f", "/usr/bin/python3", script, path + ".sock"};
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
            waitFor(pid);
            // Its imports take a fraction of a second; a server that has not
            // answered in 20 s is given up.
            for (int i = 0; i < 2000 && fd < 0; i++) {
                timespec pause {0, 10 * 1000 * 1000};
                nanosleep(&pause, nullptr);
                fd = connectTo(path + ".sock");
            }
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    close(lock);
    return fd;
}

// Starts argv (Debian's python3 and its arguments) on the server with the
// given standard input, output and error (which the caller still closes).
// Returns the connection to hand to pythonServerFinish, or -1 when the server
// did not start the run: the caller then runs the interpreter itself.
inline int pythonServerStart(const std::vector<std::string>& argv, int in, int out, int err)
{
    if (argv.empty() || argv[0] != "/usr/bin/python3")
        return -1;
    int fd = pythonServer();
    if (fd < 0)
        return -1;
    std::string body;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) {
        close(fd);
        return -1;
    }
    body.append(cwd).push_back('\0');
    body.append(std::to_string(argv.size())).push_back('\0');
    for (const std::string& a : argv)
        body.append(a).push_back('\0');
    size_t count = 0;
    for (char** e = environ; *e; e++)
        count++;
    body.append(std::to_string(count)).push_back('\0');
    for (char** e = environ; *e; e++)
        body.append(*e).push_back('\0');
    uint32_t size = static_cast<uint32_t>(body.size());
    unsigned char header[4] = {static_cast<unsigned char>(size), static_cast<unsigned char>(size >> 8),
        static_cast<unsigned char>(size >> 16), static_cast<unsigned char>(size >> 24)};
    iovec part {header, sizeof header};
    int fds[3] = {in, out, err};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof fds)] = {};
    msghdr message {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* rights = CMSG_FIRSTHDR(&message);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof fds);
    memcpy(CMSG_DATA(rights), fds, sizeof fds);
    ssize_t sent;
    while ((sent = sendmsg(fd, &message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    if (sent != static_cast<ssize_t>(sizeof header) || !writeWhole(fd, body.data(), body.size())
        || serverLine(fd) != "started") {
        close(fd);
        return -1;
    }
    return fd;
}

// The exit status of a run pythonServerStart began (-1 when a signal ended
// it or the server went away); closes the connection.
inline int pythonServerFinish(int fd)
{
    std::string line = serverLine(fd);
    close(fd);
    if (line.compare(0, 5, "exit ") != 0)
        return -1;
    return atoi(line.c_str() + 5);
}
#else
inline int pythonServerStart(const std::vector<std::string>&, int, int, int) { return -1; }
inline int pythonServerFinish(int) { return -1; }
#endif

// What the reference programs print about the corpus files is the same on
// every run, and many tests ask for the same thing (a file's page count, its
// text); starting such a program costs more than a tenth of a second here. A
// run is answered from a cache in the build tree (QUARN_ORACLE_CACHE; off
// with QUARN_ORACLE_CACHE=0 in the environment) when it is one of those
// programs reading from /dev/null and each argument is an option (a leading
// '-'), empty, a number or an existing file in the corpus folder, at least
// one: a run that writes a file must name it, and the corpus is read-only, so
// only runs whose whole result is their exit status and output are kept. The
// key holds the program's and the files' sizes and times, so a changed file
// or program is run again.
// Whether the cache is turned off (QUARN_ORACLE_CACHE=0 in the environment).
inline bool oracleCacheOff()
{
    const char* setting = getenv("QUARN_ORACLE_CACHE");
    return setting && std::string(setting) == "0";
}

#if defined(QUARN_ORACLE_CACHE) && defined(QUARN_CORPUS)
inline std::string realPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// The cache key of a run ("" when it is not kept): the arguments and the
// identity of the program and each file named.
inline std::string oracleCacheKey(const std::vector<std::string>& argv, const std::string& inputPath, bool withErrors)
{
    static const char* const programs[] = {"/usr/bin/qpdf", "/usr/bin/pdftotext", "/usr/bin/pdfinfo",
        "/usr/bin/pdffonts", "/usr/bin/pdfimages", "/usr/bin/pdftoppm", "/usr/bin/mutool"};
    if (oracleCacheOff() || inputPath != "/dev/null" || argv.empty())
        return "";
    bool known = false;
    for (const char* program : programs)
        known = known || argv[0] == program;
    if (!known)
        return "";
    static const std::string corpus = realPath(QUARN_CORPUS) + "/";
    if (corpus.size() < 2)
        return "";
    auto identity = [](const std::string& path, std::string* key) {
        struct stat info {};
        if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            return false;
        *key += std::to_string(info.st_size) + ":" + std::to_string(info.st_mtim.tv_sec) + "."
            + std::to_string(info.st_mtim.tv_nsec);
        return true;
    };
    std::string key = withErrors ? "out+errors" : "out";
    int files = 0;
    for (size_t i = 0; i < argv.size(); i++) {
        key.push_back('\0');
        key += argv[i];
        // An option naming a path (--out=/x) may write there.
        if (argv[i][0] == '-' && argv[i].find('/') != std::string::npos)
            return "";
        if (i == 0 || argv[i][0] == '-' || argv[i].find_first_not_of("0123456789.") == std::string::npos)
            continue;
        std::string real = realPath(argv[i]);
        if (real.compare(0, corpus.size(), corpus) != 0)
            return "";
        key.push_back('\0');
        if (!identity(real, &key))
            return "";
        files++;
    }
    key.push_back('\0');
    if (!files || !identity(argv[0], &key))
        return "";
    return key;
}

inline std::string oracleCachePath(const std::string& key)
{
    char name[32];
    std::snprintf(name, sizeof name, "/%016zx", std::hash<std::string>()(key));
    return std::string(QUARN_ORACLE_CACHE) + name;
}

// A kept run: its status and output; false when there is none for the key.
// The file holds the key's length, the key, the status and the output.
inline bool oracleCacheRead(const std::string& key, int* status, std::string* out)
{
    int fd = open(oracleCachePath(key).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::string content;
    readAll(fd, &content);
    close(fd);
    size_t eol = content.find('\n');
    if (eol == std::string::npos)
        return false;
    size_t length = std::strtoul(content.c_str(), nullptr, 10);
    size_t at = eol + 1;
    if (content.size() < at + length || content.compare(at, length, key) != 0)
        return false;
    at += length;
    size_t end = content.find('\n', at);
    if (end == std::string::npos)
        return false;
    *status = std::atoi(content.c_str() + at);
    if (out)
        *out = content.substr(end + 1);
    return true;
}

// Keeps a run: written under another name and renamed, so that a test
// reading at the same time sees the whole file or none.
inline void oracleCacheWrite(const std::string& key, int status, const std::string& out)
{
    mkdir(QUARN_ORACLE_CACHE, 0755);
    std::string path = oracleCachePath(key);
    std::string part = path + "." + std::to_string(getpid()) + ".part";
    int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    std::string content = std::to_string(key.size()) + "\n" + key + std::to_string(status) + "\n" + out;
    bool written = writeWhole(fd, content.data(), content.size());
    close(fd);
    if (!written || rename(part.c_str(), path.c_str()) != 0)
        unlink(part.c_str());
}
#else
inline std::string oracleCacheKey(const std::vector<std::string>&, const std::string&, bool) { return ""; }
inline bool oracleCacheRead(const std::string&, int*, std::string*) { return false; }
inline void oracleCacheWrite(const std::string&, int, const std::string&) {}
#endif

} // namespace detail

inline int runNow(const std::vector<std::string>& argv, std::string* out, const std::string& inputPath,
    bool withErrors);

// Runs a program (argv[0]: a path, or a name looked up on PATH) with its
// standard input from a file, its standard output into *out (dropped when out
// is NULL) and its error output into *out as well when withErrors is set, else
// dropped. Returns the exit status; -1 when it could not start or a signal
// ended it. A reference program's run over corpus files may be answered from
// the oracle cache (above).
inline int run(const std::vector<std::string>& argv, std::string* out = nullptr,
    const std::string& inputPath = "/dev/null", bool withErrors = false)
{
    std::string key = detail::oracleCacheKey(argv, inputPath, withErrors);
    if (key.empty())
        return runNow(argv, out, inputPath, withErrors);
    int status = -1;
    if (detail::oracleCacheRead(key, &status, out))
        return status;
    std::string captured;
    status = runNow(argv, &captured, inputPath, withErrors);
    // A program that could not start or was stopped by a signal is not kept.
    if (status >= 0)
        detail::oracleCacheWrite(key, status, captured);
    if (out)
        *out = captured;
    return status;
}

// run() without the cache: the program is always started.
inline int runNow(const std::vector<std::string>& argv, std::string* out, const std::string& inputPath,
    bool withErrors)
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
    if (argv[0] == "/usr/bin/python3") {
        int in = open(inputPath.c_str(), O_RDONLY | O_CLOEXEC);
        int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        int server = -1;
        if (in >= 0 && devnull >= 0)
            server = detail::pythonServerStart(argv, in, out ? fds[1] : devnull, out && withErrors ? fds[1] : devnull);
        if (in >= 0)
            close(in);
        if (devnull >= 0)
            close(devnull);
        if (server >= 0) {
            if (out) {
                close(fds[1]);
                out->clear();
                detail::readAll(fds[0], out);
                close(fds[0]);
            }
            return detail::pythonServerFinish(server);
        }
    }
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
// so neither pipe can fill and stall it), its standard input from a file.
inline int runSeparately(const std::vector<std::string>& argv, std::string* out, std::string* errors,
    const std::string& inputPath = "/dev/null")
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
    pid_t pid = 0;
    int rc = -1, server = -1;
    if (argv[0] == "/usr/bin/python3") {
        int in = open(inputPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (in >= 0) {
            server = detail::pythonServerStart(argv, in, outFds[1], errFds[1]);
            close(in);
        }
    }
    if (server >= 0) {
        rc = 0;
    } else {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, inputPath.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, outFds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, errFds[1], 2);
        rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
    }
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
    if (server >= 0)
        return detail::pythonServerFinish(server);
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

// One command's result in a toolBatch() run.
struct ToolBatchRun {
    int rc = -1;
    std::string out; // standard output
    std::string errors; // standard error
};

// Runs quarntool's commands (each an argument vector without the program)
// in one process (`quarntool batch`, started as prefix + "batch"; prefix is
// the tool's path, or /usr/bin/env with settings and then the path): a
// sanitizer program's start costs more than a short command. Each result
// holds the command's exit code, standard output and standard error, as its
// own process would have given them; the batch's own messages (a sanitizer's
// report of a command that ended it among them) go to *errors. Returns the
// batch's own exit status; *runs holds one result per command that ran, so a batch that
// stopped early holds fewer; -1 when an argument holds a tab or a newline.
inline int toolBatch(const std::vector<std::string>& prefix,
    const std::vector<std::vector<std::string>>& commands, std::vector<ToolBatchRun>* runs,
    std::string* errors = nullptr)
{
    runs->clear();
    std::string input;
    for (const std::vector<std::string>& command : commands) {
        for (size_t i = 0; i < command.size(); ++i) {
            if (command[i].find_first_of("\t\n") != std::string::npos)
                return -1; // a separator inside an argument cannot be passed
            input += (i ? "\t" : "") + command[i];
        }
        input += "\n";
    }
    char pattern[] = "/tmp/quarn-batch-input-XXXXXX";
    int fd = mkstemp(pattern);
    if (fd < 0)
        return -1;
    bool written = detail::writeWhole(fd, input.data(), input.size());
    close(fd);
    std::vector<std::string> argv = prefix;
    argv.push_back("batch");
    std::string out, ignored;
    int status = -1;
    if (written)
        status = runSeparately(argv, &out, errors ? errors : &ignored, pattern);
    unlink(pattern);
    // "<rc>\t<output bytes>\t<message bytes>\n" and then the bytes, for each command.
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos)
            break;
        ToolBatchRun r;
        char* tab = nullptr;
        char* tab2 = nullptr;
        r.rc = static_cast<int>(std::strtol(out.c_str() + at, &tab, 10));
        if (*tab != '\t')
            break;
        unsigned long long outBytes = std::strtoull(tab + 1, &tab2, 10);
        if (*tab2 != '\t')
            break;
        unsigned long long errBytes = std::strtoull(tab2 + 1, nullptr, 10);
        size_t left = out.size() - end - 1;
        if (outBytes > left || errBytes > left - outBytes)
            break;
        r.out = out.substr(end + 1, outBytes);
        r.errors = out.substr(end + 1 + outBytes, errBytes);
        runs->push_back(r);
        at = end + 1 + outBytes + errBytes;
    }
    return status;
}

// toolBatch() of the tool's commands, each given the same trailing arguments
// (a password), with one result for every command: one the batch did not
// reach (the tool ended during an earlier one) reads exit -1 with the
// batch's messages, which also go to *errors.
inline std::vector<ToolBatchRun> toolBatchEach(const std::string& tool,
    std::vector<std::vector<std::string>> commands, const std::vector<std::string>& trailing,
    std::string* batchErrors = nullptr)
{
    for (std::vector<std::string>& command : commands)
        command.insert(command.end(), trailing.begin(), trailing.end());
    std::vector<ToolBatchRun> runs;
    std::string errors;
    toolBatch({tool}, commands, &runs, &errors);
    if (batchErrors)
        *batchErrors = errors;
    while (runs.size() < commands.size()) {
        ToolBatchRun missing;
        missing.errors = errors;
        runs.push_back(missing);
    }
    return runs;
}

} // namespace quarntest
