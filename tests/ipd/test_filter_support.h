// Helpers of the feed, filter and cipher tests: a feed over bytes in memory,
// temporary folders, and running oracle programs (python3, openssl, qpdf) with
// an argument vector.
#pragma once
#include "global/core/diag.h"
#include "ipfilefeed.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace filtertest {

// A feed over a copy of some bytes; resettable, never at its end early.
struct BytesFeed {
    IPFeed head {};
    std::string data;
    size_t pos = 0;

    static BytesFeed* from(IPFeed* f) { return reinterpret_cast<BytesFeed*>(f); }

    explicit BytesFeed(std::string bytes)
        : data(std::move(bytes))
    {
        head.kind = 100;
        head.opGetc = [](IPFeed* f) {
            BytesFeed* m = from(f);
            return m->pos < m->data.size() ? static_cast<unsigned char>(m->data[m->pos++]) : -1;
        };
        head.opRead = [](IPFeed* f, void* buffer, int n) {
            BytesFeed* m = from(f);
            size_t k = std::min(m->data.size() - m->pos, static_cast<size_t>(n));
            std::memcpy(buffer, m->data.data() + m->pos, k);
            m->pos += k;
            return k ? static_cast<int>(k) : -1;
        };
        head.opEof = [](IPFeed* f) { return from(f)->pos >= from(f)->data.size() ? 1 : 0; };
        head.opTell = [](IPFeed* f) { return static_cast<int64_t>(from(f)->pos); };
        head.opReset = [](IPFeed* f) {
            from(f)->pos = 0;
            return 0;
        };
        // Clones and closes are heap objects of their own.
        head.opClone = [](IPFeed* f) { return &(new BytesFeed(from(f)->data))->head; };
        head.opClose = [](IPFeed* f) { delete from(f); };
    }
};

// A heap feed over the bytes, closed with the chain (ipFeedClose).
inline IPFeed* bytesFeed(const std::string& bytes)
{
    return &(new BytesFeed(bytes))->head;
}

// Closes every feed of a chain from the top down.
inline void closeChain(IPFeed* top)
{
    while (top) {
        IPFeed* below = top->source;
        ipFeedClose(top);
        top = below;
    }
}

// Resets the chain and reads it to its end in chunks of the given size (1 reads
// with ipFeedGetc). *failed reports an error recorded on the way.
inline std::string drain(IPFeed* top, int chunk = 4096, int* failed = nullptr)
{
    olkClearError();
    std::string out;
    if (ipFeedReset(top)) {
        if (failed)
            *failed = olkGetError();
        return out;
    }
    if (chunk == 1) {
        for (int c; (c = ipFeedGetc(top)) >= 0;)
            out.push_back(static_cast<char>(c));
    } else {
        std::vector<char> buffer(static_cast<size_t>(chunk));
        for (int n; (n = ipFeedRead(top, buffer.data(), chunk)) > 0;)
            out.append(buffer.data(), static_cast<size_t>(n));
    }
    if (failed)
        *failed = olkGetError();
    return out;
}

// A private temporary folder, removed with its files at the end of the test.
class TempDir
{
public:
    TempDir()
    {
        char pattern[] = "/tmp/quarn-filters-XXXXXX";
        const char* made = mkdtemp(pattern);
        path_ = made ? made : "";
    }
    ~TempDir()
    {
        if (path_.empty())
            return;
        std::string target = path_;
        pid_t pid = fork();
        if (pid == 0) {
            execl("/bin/rm", "rm", "-rf", "--", target.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        if (pid > 0)
            waitpid(pid, &status, 0);
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline bool writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool executable(const char* path)
{
    return access(path, X_OK) == 0;
}

// Runs a program with an argument vector, its standard input from a file (or
// /dev/null) and its standard output (with its error output too when asked)
// into a string. Returns the exit status (-1 when it could not run or was
// killed).
inline int run(const std::vector<std::string>& argv, std::string* out,
    const std::string& inputPath = "/dev/null", bool withErrors = false)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return -1;
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        int in = open(inputPath.c_str(), O_RDONLY);
        if (in >= 0)
            dup2(in, 0);
        dup2(pipeFds[1], 1);
        int errors = withErrors ? pipeFds[1] : open("/dev/null", O_WRONLY);
        if (errors >= 0)
            dup2(errors, 2);
        close(pipeFds[0]);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(pipeFds[1]);
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (out)
        *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs Debian's python3 on a script given as text, with arguments.
inline int python(
    const std::string& script, std::initializer_list<std::string> args, std::string* out = nullptr)
{
    std::vector<std::string> argv {"/usr/bin/python3", "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string ignored;
    return run(argv, out ? out : &ignored);
}

inline std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : bytes) {
        s.push_back(digits[c >> 4]);
        s.push_back(digits[c & 15]);
    }
    return s;
}

inline std::string unhex(const std::string& text)
{
    std::string out;
    auto value = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<char>(value(text[i]) << 4 | value(text[i + 1])));
    return out;
}

// The pieces of a text between separators (an empty text gives one piece).
inline std::vector<std::string> splitText(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// The developer tool of the build tree this test program belongs to:
// <build>/tests/<folder>/<program> -> <build>/tools/quarntool.
inline std::string quarntoolPath()
{
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "";
    self[n] = 0;
    std::string path(self);
    for (int up = 0; up < 3; ++up)
        path = path.substr(0, path.rfind('/'));
    return path + "/tools/quarntool";
}

// One row of the sample corpus's MANIFEST.tsv.
struct CorpusFile {
    std::string name; // file name inside the corpus's pdf/ folder
    std::string path;
    long bytes = 0;
    int checkRc = -1; // qpdf --check's exit code on the file
    std::string tags; // comma-separated feature tags
    std::string user, owner; // passwords ("" when absent)
    bool hasUser = false, hasOwner = false;
    std::string passwordNotes; // the whole passwords cell, remarks included

    // AES-256 files, which the program refuses, whether or not the manifest
    // tags them unsupported.
    bool unsupported() const
    {
        std::string all = tags + "," + passwordNotes;
        return all.find("unsupported") != std::string::npos || all.find("aes-256") != std::string::npos
            || tags.find("aesv3") != std::string::npos || tags.find("R6") != std::string::npos
            || tags.find("R5") != std::string::npos;
    }

    bool tagged(const char* tag) const
    {
        for (const std::string& t : splitText(tags, ','))
            if (t == tag)
                return true;
        return false;
    }
};

// The corpus's files in manifest order; empty when the corpus is absent.
inline std::vector<CorpusFile> corpusFiles()
{
    std::vector<CorpusFile> files;
    std::string folder = std::string(QUARN_CORPUS) + "/pdf/";
    for (const std::string& line : splitText(readFile(std::string(QUARN_CORPUS) + "/MANIFEST.tsv"), '\n')) {
        std::vector<std::string> cols = splitText(line, '\t');
        if (cols.size() < 5 || cols[0] == "file")
            continue;
        CorpusFile f;
        f.name = cols[0];
        f.path = folder + cols[0];
        f.bytes = std::atol(cols[2].c_str());
        f.checkRc = cols[3].empty() ? -1 : std::atoi(cols[3].c_str());
        f.tags = cols[4];
        // Passwords read "user=X owner=Y"; either may be absent.
        f.passwordNotes = cols.size() > 5 ? cols[5] : "";
        for (const std::string& word : splitText(f.passwordNotes, ' ')) {
            if (word.compare(0, 5, "user=") == 0) {
                f.user = word.substr(5);
                f.hasUser = true;
            } else if (word.compare(0, 6, "owner=") == 0) {
                f.owner = word.substr(6);
                f.hasOwner = true;
            }
        }
        files.push_back(f);
    }
    return files;
}

// qpdf --show-npages of a file: the page count, or -1 when qpdf is missing or
// cannot open it; *reconstructed (when given) tells whether qpdf had to
// rebuild the file's cross-reference.
inline int qpdfPageCount(const std::string& path, const std::string& password, bool* reconstructed = nullptr)
{
    if (reconstructed)
        *reconstructed = false;
    if (!executable("/usr/bin/qpdf"))
        return -1;
    std::string out;
    int rc = run({"/usr/bin/qpdf", "--password=" + password, "--show-npages", path}, &out, "/dev/null", true);
    if (reconstructed)
        *reconstructed = out.find("reconstruct") != std::string::npos;
    if (rc != 0 && rc != 3)
        return -1;
    // The count is the last line that is a number; warnings come before it.
    int pages = -1;
    for (const std::string& line : splitText(out, '\n'))
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
            pages = std::atoi(line.c_str());
    return pages;
}

} // namespace filtertest
