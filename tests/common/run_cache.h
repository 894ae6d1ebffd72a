// What one test run works out once for all of its test processes.
//
// CTest starts a process for every suite or case, and a process that needs a
// generated fixture folder or the list of Python modules there is would work
// it out again: the same script run dozens of times in one run. `make test`
// names a folder (QUARN_RUN_CACHE) that lives as long as its CTest stage;
// the first process to need a thing keeps it there and the others read it.
// Without the variable (a test program or ctest run by hand) each process
// works everything out itself, as before. Nothing is kept from one run to
// the next, so a changed script or an installed package is always seen.
#pragma once

#include "tests/common/files.h"
#include "tests/common/process.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace quarntest {

// The run's cache folder, or "" when the run keeps none.
inline std::string runCacheFolder()
{
    const char* folder = std::getenv("QUARN_RUN_CACHE");
    if (!folder || !*folder)
        return "";
    if (mkdir(folder, 0700) != 0 && errno != EEXIST)
        return "";
    return folder;
}

// The folder `make` fills (it is given a path that does not exist yet and
// returns whether it succeeded), kept in the run's cache under `key`: made
// by the first process that asks, under a name of its own and then renamed,
// so another process sees the whole folder or none. "" when the run keeps
// no cache (the caller makes its own) or `make` failed.
inline std::string runCachedFolder(const std::string& key, const std::function<bool(const std::string&)>& make)
{
    std::string cache = runCacheFolder();
    if (cache.empty())
        return "";
    namespace fs = std::filesystem;
    std::string kept = cache + "/" + key;
    std::error_code error;
    if (fs::is_directory(kept, error))
        return kept;
    std::string part = kept + ".part-" + std::to_string(getpid());
    fs::remove_all(part, error);
    if (!make(part) || !fs::is_directory(part, error)) {
        fs::remove_all(part, error);
        return "";
    }
    // A process that finished first keeps its folder; this one's goes.
    if (std::rename(part.c_str(), kept.c_str()) != 0)
        fs::remove_all(part, error);
    return fs::is_directory(kept, error) ? kept : "";
}

// A short text worked out by `work` (false: not kept), kept in the run's
// cache under `key` the same way; without a cache it is worked out here.
inline bool runCachedText(const std::string& key, const std::function<bool(std::string*)>& work, std::string* text)
{
    std::string cache = runCacheFolder();
    std::string kept = cache.empty() ? "" : cache + "/" + key;
    if (!kept.empty() && pathExists(kept)) {
        *text = readFile(kept);
        return true;
    }
    if (!work(text))
        return false;
    if (!kept.empty()) {
        std::string part = kept + ".part-" + std::to_string(getpid());
        if (!writeFile(part, *text) || std::rename(part.c_str(), kept.c_str()) != 0)
            std::remove(part.c_str());
    }
    return true;
}

// Runs a fixture script that writes its files into an existing folder and
// prints what its cases read (`argv`, then the folder) for `folder`: once
// per run where the run keeps a cache, the files then copied from it, so a
// case may still change its own. *printed gets the script's output; false
// when the script failed.
inline bool fixtureScriptInto(const std::vector<std::string>& argv, const std::string& folder, std::string* printed)
{
    auto make = [&argv](const std::string& into, std::string* out) {
        std::vector<std::string> command = argv;
        command.push_back(into);
        return run(command, out) == 0;
    };
    std::string joined;
    for (const std::string& argument : argv)
        joined += argument + '\0';
    char key[40];
    std::snprintf(key, sizeof key, "script-%016zx", std::hash<std::string>()(joined));
    const std::string lines = ".printed";
    std::string kept = runCachedFolder(key, [&](const std::string& into) {
        std::string out;
        return mkdir(into.c_str(), 0700) == 0 && make(into, &out) && writeFile(into + "/" + lines, out);
    });
    if (kept.empty())
        return runCacheFolder().empty() && make(folder, printed);
    namespace fs = std::filesystem;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(kept, error)) {
        if (entry.path().filename() == lines)
            continue;
        fs::copy(entry.path(), folder + "/" + entry.path().filename().string(),
            fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
        if (error)
            return false;
    }
    *printed = readFile(kept + "/" + lines);
    return !error;
}

} // namespace quarntest
