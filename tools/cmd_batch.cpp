// quarntool batch
//
// Runs the commands of standard input, one a line with its arguments
// separated by tabs ("font-find\tDejaVu Sans\t--bold"), one after another in
// this one process, each as the command line would run it (the libraries
// started afresh for each). For each command it prints a header line
// "<exit code>\t<bytes>" and then exactly that many bytes of the command's
// standard output; the command's messages go to standard error. An empty
// line is skipped; an unknown command exits 2 as the command line would. The
// commands find standard input empty (the batch has read it all).
// Exits 0 once every command has run, whatever they returned. It exists for
// the tests, which ask the same command of hundreds of names: a sanitizer
// program's start and exit cost more than such a command.
#include "tools/commands.h"

#include "global/core/global.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// One command's arguments from a line of tab-separated fields.
std::vector<std::string> batchFields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

// Runs one command with its standard output into the file `out` (emptied
// first); its exit code.
int batchRunOne(std::vector<std::string> args, int out)
{
    if (ftruncate(out, 0) != 0 || lseek(out, 0, SEEK_SET) != 0)
        return 2;
    const ToolCommand* command = toolFindCommand(args[0].c_str());
    if (!command) {
        std::fprintf(stderr, "quarntool: unknown command '%s'\n", args[0].c_str());
        return 2;
    }
    // "<command> --help" asks for the command's arguments, as on the command line.
    for (size_t i = 1; i < args.size(); i++)
        if (args[i] == "--help") {
            dprintf(out, "usage: quarntool %s %s\n", command->name, command->usage);
            return 0;
        }
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    int saved = dup(1);
    int rc = 2;
    if (saved >= 0 && dup2(out, 1) >= 0) {
        rc = toolRunCommand(*command, static_cast<int>(args.size()), argv.data());
        std::fflush(stdout);
        dup2(saved, 1);
    }
    if (saved >= 0)
        close(saved);
    return rc;
}

// Copies the file `out` to standard output after its header line.
bool batchPrintOutput(int rc, int out)
{
    off_t size = lseek(out, 0, SEEK_END);
    if (size < 0 || lseek(out, 0, SEEK_SET) != 0)
        return false;
    std::printf("%d\t%lld\n", rc, static_cast<long long>(size));
    std::vector<char> buffer(65536);
    for (off_t left = size; left > 0;) {
        ssize_t got = read(out, buffer.data(), buffer.size());
        if (got <= 0 || std::fwrite(buffer.data(), 1, static_cast<size_t>(got), stdout) != static_cast<size_t>(got))
            return false;
        left -= got;
    }
    std::fflush(stdout);
    return true;
}

} // namespace

int cmdBatch(int argc, char** argv)
{
    static const ToolCommand self = {"batch", "(commands on standard input, one a line, arguments tab-separated)",
        cmdBatch};
    (void)argv;
    if (argc != 1)
        return toolUsage(self);
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quarn-batch-XXXXXX";
    int out = mkstemp(pattern.data());
    if (out < 0) {
        std::fprintf(stderr, "quarntool: cannot make a scratch file: %s\n", std::strerror(errno));
        return 1;
    }
    unlink(pattern.c_str());
    // Each command starts the libraries afresh, as its own process would: the
    // record this command was given is put away until the commands are done.
    olkGlobalTerm();
    // The whole list first: the commands then find standard input at its end,
    // as from /dev/null, and cannot read the lines after their own.
    std::vector<std::string> lines;
    for (std::string line; std::getline(std::cin, line);)
        if (!line.empty())
            lines.push_back(line);
    int rc = 0;
    for (const std::string& line : lines) {
        int commandRc = batchRunOne(batchFields(line), out);
        if (!batchPrintOutput(commandRc, out)) {
            std::fprintf(stderr, "quarntool: cannot copy a command's output: %s\n", std::strerror(errno));
            rc = 1;
            break;
        }
    }
    close(out);
    olkGlobalInit();
    return rc;
}
