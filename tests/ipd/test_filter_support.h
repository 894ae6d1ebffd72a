// Helpers of the feed, filter and cipher tests: a feed over bytes in memory,
// and the shared helpers (temporary folders, running oracle programs with an
// argument vector, the corpus) under the names these tests use.
#pragma once
#include "global/core/diag.h"
#include "ipfilefeed.h"
#include "tests/common/corpus.h"
#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace filtertest {

using quarntest::CorpusFile;
using quarntest::corpusFiles;
using quarntest::python;
using quarntest::readFile;
using quarntest::run;
using quarntest::splitText;
using quarntest::TempDir;
using quarntest::writeFile;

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

// ImageMagick's converter, which makes and reads the image fixtures.
inline const char* const kConvert = "/usr/bin/convert";

// The mean absolute difference of two equally long byte strings (samples);
// 1e9 when their lengths differ or they are empty.
inline double meanByteDifference(const std::string& a, const std::string& b)
{
    if (a.size() != b.size() || a.empty())
        return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.size(); i++)
        sum += std::abs(static_cast<int>(static_cast<uint8_t>(a[i])) - static_cast<uint8_t>(b[i]));
    return sum / static_cast<double>(a.size());
}

// The developer tool of the build tree this test program belongs to.
inline std::string quarntoolPath()
{
    return quarntest::buildTool("quarntool");
}

// Runs quarntool edit on a file with a script (written to script.txt in the
// folder, a newline after it) and further options; exit code, output, errors
// (NULL: dropped).
inline int runEditScript(const TempDir& dir, const std::string& script, const std::string& in, std::string* out,
    std::string* errors = nullptr, const std::vector<std::string>& options = {})
{
    std::string path = dir.file("script.txt");
    std::ofstream(path) << script << "\n";
    std::vector<std::string> argv {quarntoolPath(), "edit", in, path};
    argv.insert(argv.end(), options.begin(), options.end());
    std::string ignored;
    return quarntest::runSeparately(argv, out, errors ? errors : &ignored);
}

// A script written on one line, its lines joined by ';', as lines.
inline std::string scriptLines(std::string script)
{
    for (char& c : script)
        if (c == ';')
            c = '\n';
    return script;
}

// Runs quarntool with the arguments and, when the corpus file has a user
// password, --password and it; exit code, output, errors.
inline int runQuarntoolOn(const CorpusFile& file, std::vector<std::string> args, std::string* out, std::string* errors)
{
    args.insert(args.begin(), quarntoolPath());
    if (!file.user.empty()) {
        args.push_back("--password");
        args.push_back(file.user);
    }
    return quarntest::runSeparately(args, out, errors);
}

// A suite on the reportlab pages galley_fixtures.py makes, made once for the
// suite in a folder of its own; each test needs quarntool and reportlab.
template <class Suite>
class GalleyFixtureSuite : public ::testing::Test
{
protected:
    // Makes the pages; false when reportlab is missing or the script fails.
    // *out gets what the script prints.
    static bool makeGalleyFixtures(std::string* out)
    {
        if (!quarntest::havePythonModule("reportlab"))
            return false;
        fixtures = new TempDir;
        return run({"/usr/bin/python3", quarntest::testScript("galley_fixtures.py"), "make", fixtures->path()}, out)
            == 0;
    }
    static void TearDownTestSuite()
    {
        delete fixtures;
        fixtures = nullptr;
    }
    // Skips (or fails) without quarntool or reportlab; a suite's own SetUp
    // goes on only when this leaves the test running.
    void SetUp() override
    {
        QUARN_NEED_PROGRAM(quarntoolPath());
        QUARN_NEED_ORACLE(quarntest::havePythonModule("reportlab"), "python3-reportlab");
    }
    bool stopped() const { return IsSkipped() || HasFatalFailure(); }
    std::string fixture(const std::string& name) { return fixtures->file(name); }

    TempDir dir;
    static inline TempDir* fixtures = nullptr;
};

// The page count qpdf --show-npages printed (with other reports, such as
// --check's, before it): the last line that is a number; -1 when none is.
inline int qpdfPrintedPageCount(const std::string& out)
{
    int pages = -1;
    for (const std::string& line : splitText(out, '\n'))
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
            pages = std::atoi(line.c_str());
    return pages;
}

// qpdf --show-npages of a file: the page count, or -1 when qpdf is missing or
// cannot open it; *reconstructed (when given) tells whether qpdf had to
// rebuild the file's cross-reference.
inline int qpdfPageCount(const std::string& path, const std::string& password, bool* reconstructed = nullptr)
{
    if (reconstructed)
        *reconstructed = false;
    if (!quarntest::haveOracle("/usr/bin/qpdf"))
        return -1;
    std::string out;
    int rc = run({"/usr/bin/qpdf", "--password=" + password, "--show-npages", path}, &out, "/dev/null", true);
    if (reconstructed)
        *reconstructed = out.find("reconstruct") != std::string::npos;
    if (rc != 0 && rc != 3)
        return -1;
    return qpdfPrintedPageCount(out);
}

// The shares of pixels edit_fixtures.py counts for its measures (arguments
// such as "diff a b", "white a --hide-annotations", several in one run): one
// number a measure, 1 for each it cannot tell.
inline std::vector<double> editFixtureShares(const std::vector<std::string>& measures, size_t count)
{
    std::vector<std::string> argv {"/usr/bin/python3", quarntest::testScript("edit_fixtures.py")};
    argv.insert(argv.end(), measures.begin(), measures.end());
    std::string out;
    std::vector<double> shares(count, 1);
    if (quarntest::run(argv, &out) != 0)
        return shares;
    std::istringstream lines(out);
    for (double& share : shares)
        if (!(lines >> share))
            share = 1;
    return shares;
}

} // namespace filtertest
