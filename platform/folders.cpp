/*
 * Works out the program's folders as path strings and creates none of them. The user's folders
 * come from XDG variables or from defaults below the home folder, while shipped data is looked for
 * relative to the running executable and otherwise taken from a path fixed at build time. Nothing
 * is cached, so a changed environment shows in the next call.
 */
#include "platform/folders.h"

#include "quarn_build.h"

#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset; the password database is asked next, and /tmp is the last
    // resort.
    if (home && *home)
        return home;
    struct passwd pw;
    struct passwd* result = nullptr;
    char buf[4096];
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return "/tmp";
}

// An XDG variable must hold an absolute path to count; otherwise the default applies.
std::string xdgFolder(const char* var, const char* fallbackBelowHome)
{
    const char* v = std::getenv(var);
    std::string base = (v && v[0] == '/') ? std::string(v) : homeFolder() + "/" + fallbackBelowHome;
    return base + "/quarn";
}

bool isDirectory(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string platformUserDataFolder() { return xdgFolder("XDG_DATA_HOME", ".local/share"); }
std::string platformConfigFolder() { return xdgFolder("XDG_CONFIG_HOME", ".config"); }
std::string platformCacheFolder() { return xdgFolder("XDG_CACHE_HOME", ".cache"); }

std::string platformProgramFolder()
{
    char buf[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0)
        return ".";
    // readlink writes no terminator; the buffer is one byte longer than the most it may fill.
    buf[n] = 0;
    std::string exe(buf, static_cast<size_t>(n));
    size_t slash = exe.rfind('/');
    // /usr/bin/quarn gives /usr/bin, and /quarn gives / rather than an empty string.
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : exe.substr(0, slash));
}

std::string platformProgramDataFolder()
{
    std::string installed = platformProgramFolder() + "/" + QUARN_INSTALLED_DATA_RELATIVE;
    if (isDirectory(installed))
        return installed;
    return QUARN_SOURCE_RESOURCES;
}

std::string platformBuildDataFolder() { return QUARN_BUILD_RESOURCES; }
