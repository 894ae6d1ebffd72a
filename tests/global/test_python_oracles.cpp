// The tests' Python oracles run through a fork server (tests/common/
// process.h, python_server.py); whichever way a run goes, the test sees what
// `/usr/bin/python3 <args>` itself gives: arguments, standard input, working
// folder, environment, output, error output and exit status.
#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

TEST(PythonOracles, RunAsTheInterpreterWould)
{
    QUARN_NEED_PROGRAM("/usr/bin/python3");
    quarntest::TempDir dir;
    std::string input = dir.write("input", "from stdin\n");
    std::string script = dir.write("script.py", "import sys\nprint(sys.argv)\n");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    setenv("QUARN_ORACLE_PROBE", "seen", 1);
    // The error output goes with standard output where the expected text
    // begins with "~", which it then need only contain.
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string out;
    } cases[] = {
        {"arguments and input", {"-c", "import sys; print(sys.argv[1:]); print(sys.stdin.read(), end='')", "a", "b c"},
            0, "['a', 'b c']\nfrom stdin\n"},
        {"script file", {script, "x"}, 0, "['" + script + "', 'x']\n"},
        {"working folder", {"-c", "import os; print(os.getcwd())"}, 0, std::string(cwd) + "\n"},
        {"environment", {"-c", "import os; print(os.environ.get('QUARN_ORACLE_PROBE'))"}, 0, "seen\n"},
        {"exit status", {"-c", "import sys; sys.exit(3)"}, 3, ""},
        {"exit message", {"-c", "import sys; sys.exit('gave up')"}, 1, "~gave up"},
        {"exception", {"-c", "raise ValueError('broken')"}, 1, "~ValueError: broken"},
        {"killed", {"-c", "import os, signal; os.kill(os.getpid(), signal.SIGKILL)"}, -1, ""},
        {"child process", {"-c", "import subprocess, sys; sys.exit(subprocess.call(['/bin/sh', '-c', 'exit 4']))"},
            4, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv {"/usr/bin/python3"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        bool part = !c.out.empty() && c.out[0] == '~';
        std::string out;
        EXPECT_EQ(quarntest::run(argv, &out, input, part), c.status) << c.name << "\n" << out;
        if (part)
            EXPECT_NE(out.find(c.out.substr(1)), std::string::npos) << c.name << "\n" << out;
        else
            EXPECT_EQ(out, c.out) << c.name;
    }
    unsetenv("QUARN_ORACLE_PROBE");
}

// The modules are asked about together once; each answer is still its own.
TEST(PythonOracles, ModulesAreFoundAsImportFindsThem)
{
    QUARN_NEED_PROGRAM("/usr/bin/python3");
    for (const char* module : {"numpy", "pikepdf", "PIL", "fontTools", "reportlab", "json", "no_such_module_here"})
        EXPECT_EQ(quarntest::havePythonModule(module), quarntest::python(std::string("import ") + module) == 0)
            << module;
}

} // namespace
