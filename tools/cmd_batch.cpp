// quarntool batch
//
// Runs the commands of standard input, one a line with its arguments
// separated by tabs ("font-find\tDejaVu Sans\t--bold"), one after another in
// this one process, each as the command line would run it (the libraries
// started afresh for each). For each command it prints a header line
// "<exit code>\t<output bytes>\t<message bytes>" and then exactly that many
// bytes of the command's standard output and of its standard error. An empty
// line is skipped; an unknown command exits 2 as the command line would. The
// commands find standard input empty (the batch has read it all).
// Exits 0 once every command has run, whatever they returned. It exists for
// the tests, which ask the same command of hundreds of names: a sanitizer
// program's start and exit cost more than such a command.
#include "tools/commands.h"

#include "global/core/global.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QUARN_BATCH_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARN_BATCH_SANITIZED 1
#endif
#endif
#ifdef QUARN_BATCH_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

// The scratch file of the running command's messages and the batch's own
// standard error: a sanitizer's report ends the process while the messages
// still go to the scratch file, so its death copies them out.
int g_batchMessages = -1;
int g_batchStderr = -1;

[[maybe_unused]] void batchCopyMessagesOut()
{
    if (g_batchMessages < 0 || g_batchStderr < 0)
        return;
    char buffer[4096];
    ssize_t got;
    for (off_t at = 0; (got = pread(g_batchMessages, buffer, sizeof buffer, at)) > 0; at += got)
        if (write(g_batchStderr, buffer, static_cast<size_t>(got)) != got)
            return;
}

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

// Empties a scratch file.
bool batchEmpty(int fd)
{
    return ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0;
}

// Runs one command with its standard output into the file `out` and its
// standard error into `err` (both emptied first); its exit code.
int batchRunOne(std::vector<std::string> args, int out, int err)
{
    if (!batchEmpty(out) || !batchEmpty(err))
        return 2;
    const ToolCommand* command = toolFindCommand(args[0].c_str());
    if (!command) {
        dprintf(err, "quarntool: unknown command '%s'\n", args[0].c_str());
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
    std::fflush(stderr);
    int savedOut = dup(1), savedErr = dup(2);
    int rc = 2;
    if (savedOut >= 0 && savedErr >= 0 && dup2(out, 1) >= 0 && dup2(err, 2) >= 0) {
        g_batchMessages = err;
        g_batchStderr = savedErr;
        rc = toolRunCommand(*command, static_cast<int>(args.size()), argv.data());
        g_batchMessages = g_batchStderr = -1;
        std::fflush(stdout);
        std::fflush(stderr);
    }
    if (savedOut >= 0) {
        dup2(savedOut, 1);
        close(savedOut);
    }
    if (savedErr >= 0) {
        dup2(savedErr, 2);
        close(savedErr);
    }
    return rc;
}

// Copies `size` bytes of a scratch file from its start to standard output.
bool batchCopy(int fd, off_t size)
{
    if (lseek(fd, 0, SEEK_SET) != 0)
        return false;
    std::vector<char> buffer(65536);
    for (off_t left = size; left > 0;) {
        ssize_t got = read(fd, buffer.data(), static_cast<size_t>(std::min<off_t>(left, 65536)));
        if (got <= 0
            || std::fwrite(buffer.data(), 1, static_cast<size_t>(got), stdout) != static_cast<size_t>(got))
            return false;
        left -= got;
    }
    return true;
}

// The header line of a command's result and then its two scratch files.
bool batchPrintOutput(int rc, int out, int err)
{
    off_t outSize = lseek(out, 0, SEEK_END), errSize = lseek(err, 0, SEEK_END);
    if (outSize < 0 || errSize < 0)
        return false;
    std::printf("%d\t%lld\t%lld\n", rc, static_cast<long long>(outSize), static_cast<long long>(errSize));
    bool copied = batchCopy(out, outSize) && batchCopy(err, errSize);
    std::fflush(stdout);
    return copied;
}

} // namespace

int cmdBatch(int argc, char** argv)
{
    static const ToolCommand self
        = {"batch", "(commands on standard input, one a line, arguments tab-separated)", cmdBatch};
    (void)argv;
    if (argc != 1)
        return toolUsage(self);
    const char* tmp = std::getenv("TMPDIR");
    int scratch[2] = {-1, -1};
    for (int& fd : scratch) {
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quarn-batch-XXXXXX";
        fd = mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) {
            std::fprintf(stderr, "quarntool: cannot make a scratch file: %s\n", std::strerror(errno));
            if (scratch[0] >= 0)
                close(scratch[0]);
            return 1;
        }
        unlink(pattern.c_str());
    }
    int out = scratch[0], err = scratch[1];
#ifdef QUARN_BATCH_SANITIZED
    __sanitizer_set_death_callback(batchCopyMessagesOut);
#endif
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
        int commandRc = batchRunOne(batchFields(line), out, err);
        if (!batchPrintOutput(commandRc, out, err)) {
            std::fprintf(stderr, "quarntool: cannot copy a command's output: %s\n", std::strerror(errno));
            rc = 1;
            break;
        }
    }
    close(out);
    close(err);
    olkGlobalInit();
    return rc;
}
