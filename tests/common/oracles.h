// Oracles: the programs (qpdf, poppler's tools, ImageMagick, mutool,
// ghostscript, openssl…) and Python modules (pikepdf…) that scripts/install-deps
// installs and the tests check results against.
//
// Without an oracle a test skips, so a developer can run what is there. With
// QUARN_REQUIRE_ORACLES=1 in the environment (.ci/run sets it) a missing oracle
// fails the test instead: CI installs every one of them, and a check that
// quietly stops checking must not pass there.
#pragma once
#include "tests/common/process.h"
#include "tests/common/run_cache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace quarntest {

inline bool oraclesRequired()
{
    const char* value = std::getenv("QUARN_REQUIRE_ORACLES");
    return value && *value && std::string(value) != "0";
}

// Whether a program is there: a path that is executable, or a name found on PATH.
inline bool haveProgram(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return access(name.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string folder = end > start ? dirs.substr(start, end - start) : ".";
        if (access((folder + "/" + name).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// Runs Debian's python3 (not another interpreter on PATH) on a script given as
// text, with arguments; its exit status.
inline int python(const std::string& script, std::initializer_list<std::string> args = {},
    std::string* out = nullptr)
{
    std::vector<std::string> argv {"/usr/bin/python3", "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string ignored;
    return run(argv, out ? out : &ignored);
}

// Whether Debian's python3 imports a module. The modules the tests use are
// tried together, once per process, or once per run where the run keeps a
// cache (a run of Python is the dearest part of a short test); any other is
// asked about alone, once.
inline bool havePythonModule(const std::string& module)
{
    static std::map<std::string, bool> known;
    if (known.empty()) {
        static const char* const usual[] = {"numpy", "pikepdf", "PIL", "fontTools", "reportlab"};
        std::string script = "import importlib\nfor name in [", out;
        for (const char* name : usual)
            script += std::string("'") + name + "', ";
        script += "]:\n    try:\n        importlib.import_module(name)\n        print(name)\n"
                  "    except Exception:\n        pass\n";
        runCachedText(
            "python-modules", [&](std::string* text) { return python(script, {}, text) == 0; }, &out);
        for (const char* name : usual)
            known[name] = false;
        size_t start = 0;
        for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
            known[out.substr(start, end - start)] = true;
    }
    auto it = known.find(module);
    if (it == known.end())
        it = known.emplace(module, python("import " + module) == 0).first;
    return it->second;
}

// present, passed through. When it is false and oracles are required, the
// running test fails, naming what is missing: for checks that a test makes
// only where the oracle is there.
inline bool oracleAvailable(bool present, const std::string& what)
{
    if (!present && oraclesRequired())
        ADD_FAILURE() << what << " is missing, and QUARN_REQUIRE_ORACLES is set (scripts/install-deps installs it)";
    return present;
}

// A program that is an oracle: haveProgram, through oracleAvailable.
inline bool haveOracle(const std::string& program)
{
    return oracleAvailable(haveProgram(program), program);
}

// Pages first..last (1-based) of a file drawn by one run of pdftoppm with
// the given options (such as -r 72) into folder/<stem>-<n>.ppm (.pgm, .pbm
// for gray or mono options): {page: path} of the pages drawn. A page that run
// left without a file is drawn again alone, so a page that pdftoppm fails on
// costs only itself; one with no file then is left out. One run draws a
// range far cheaper than a run a page, as each run reads the whole file.
inline std::map<int, std::string> pdftoppmPages(const std::vector<std::string>& options, const std::string& pdf,
    int first, int last, const std::string& folder, const std::string& stem)
{
    namespace fs = std::filesystem;
    auto draw = [&](int from, int to, const std::string& prefix) {
        std::vector<std::string> argv {"/usr/bin/pdftoppm"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {"-f", std::to_string(from), "-l", std::to_string(to), pdf, prefix});
        run(argv);
    };
    // pdftoppm numbers its files with as many digits as the document's last
    // page has, zeros in front: read the numbers back from the names.
    auto collect = [&](const std::string& name, std::map<int, std::string>* pages) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            std::string file = entry.path().filename().string();
            size_t dot = file.rfind('.');
            if (file.compare(0, name.size() + 1, name + "-") != 0 || dot == std::string::npos
                || dot <= name.size() + 1)
                continue;
            std::string number = file.substr(name.size() + 1, dot - name.size() - 1);
            std::string ext = file.substr(dot);
            if (number.find_first_not_of("0123456789") != std::string::npos
                || (ext != ".ppm" && ext != ".pgm" && ext != ".pbm"))
                continue;
            int page = std::atoi(number.c_str());
            if (page >= first && page <= last)
                (*pages)[page] = entry.path().string();
        }
    };
    std::map<int, std::string> pages;
    if (first > last)
        return pages;
    draw(first, last, folder + "/" + stem);
    collect(stem, &pages);
    for (int page = first; page <= last; page++) {
        if (pages.count(page))
            continue;
        std::string alone = stem + "_" + std::to_string(page);
        draw(page, page, folder + "/" + alone);
        std::map<int, std::string> found;
        collect(alone, &found);
        if (found.count(page))
            pages[page] = found[page];
    }
    return pages;
}

} // namespace quarntest

// Skips the test when an oracle is missing (present is false); fails it
// instead when QUARN_REQUIRE_ORACLES is set. what names the oracle.
#define QUARN_NEED_ORACLE(present, what)                                                                    \
    do {                                                                                                    \
        if (!(present)) {                                                                                   \
            if (::quarntest::oraclesRequired())                                                            \
                GTEST_FAIL() << (what) << " is missing, and QUARN_REQUIRE_ORACLES is set";                  \
            else                                                                                            \
                GTEST_SKIP() << (what) << " is not installed";                                              \
        }                                                                                                   \
    } while (0)

// The same for a program: a path or a name on PATH.
#define QUARN_NEED_PROGRAM(program) QUARN_NEED_ORACLE(::quarntest::haveProgram(program), program)
