// The sample corpus (QUARN_CORPUS, the shared corpus folder): its MANIFEST.tsv
// rows, and the parameters of tests that run once per corpus file.
//
// A per-file test is a TEST_P over corpusParams() (QUARN_CORPUS_FILES); its
// name ends in the file's name, so a failure names its file, does not hide the
// others, and CTest runs the files in parallel. Corpus tests live in
// test_corpus_*.cpp files, which form each test folder's corpus executable,
// labelled "corpus" (tests/CMakeLists.txt). Without the corpus the list holds
// one placeholder, and the test skips (QUARN_NEED_CORPUS_FILE).
#pragma once
#include "tests/common/files.h"
#include "tests/common/process.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#ifndef QUARN_CORPUS
#error "QUARN_CORPUS names the corpus folder (tests/CMakeLists.txt defines it)"
#endif

namespace quarntest {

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

// One row of MANIFEST.tsv: file, source, bytes, qpdf_check_rc, tags, passwords.
struct CorpusFile {
    std::string name; // file name inside the corpus's pdf/ folder ("" for the placeholder)
    std::string path;
    long bytes = 0;
    int checkRc = -1; // qpdf --check's exit code on the file (0 clean, 2 errors, 3 warnings)
    std::string tags; // comma-separated feature tags
    std::string user, owner; // passwords ("" when absent)
    bool hasUser = false, hasOwner = false;
    std::string passwordNotes; // the whole passwords cell, remarks included
    std::string testName; // the file's name as a test parameter name

    // Files whose password the program cannot take: AES-256 passwords that
    // need Unicode normalisation, which is not done (the bytes given are the
    // password). They are refused as a wrong password. Other AES-256 files
    // open, whatever the manifest's older "unsupported" tags say.
    bool unsupported() const
    {
        return passwordNotes.find("unicode password") != std::string::npos;
    }

    bool tagged(const char* tag) const
    {
        for (const std::string& t : splitText(tags, ','))
            if (t == tag)
                return true;
        return false;
    }
};

// gtest prints a parameter through this when a test fails.
inline void PrintTo(const CorpusFile& file, std::ostream* out)
{
    *out << (file.name.empty() ? std::string("(no corpus)") : file.name);
}

// The corpus's files in manifest order (read once per process); empty when
// the corpus is absent.
inline const std::vector<CorpusFile>& corpusFiles()
{
    static std::vector<CorpusFile> files;
    static bool read = false;
    if (read)
        return files;
    read = true;
    std::string folder = std::string(QUARN_CORPUS) + "/pdf/";
    std::set<std::string> names;
    for (const std::string& line : splitText(readFile(std::string(QUARN_CORPUS) + "/MANIFEST.tsv"), '\n')) {
        std::vector<std::string> cols = splitText(line, '\t');
        if (cols.size() < 5 || cols[0] == "file" || cols[0].empty())
            continue;
        CorpusFile f;
        f.name = cols[0];
        f.path = folder + cols[0];
        f.bytes = std::atol(cols[2].c_str());
        f.checkRc = cols[3].empty() ? -1 : std::atoi(cols[3].c_str());
        f.tags = cols[4];
        // Passwords read "user=X owner=Y", either may be absent, remarks in
        // parentheses may follow.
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
        // Letters, digits and '_' only (gtest's rule), ".pdf" left out, unique.
        std::string base = f.name.size() > 4 && f.name.compare(f.name.size() - 4, 4, ".pdf") == 0
            ? f.name.substr(0, f.name.size() - 4)
            : f.name;
        for (char& c : base)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        f.testName = base;
        for (int n = 2; !names.insert(f.testName).second; ++n)
            f.testName = base + "_" + std::to_string(n);
        files.push_back(f);
    }
    return files;
}

// A per-file test's parameter: a file of corpusFiles(), which lives as long
// as the process ("const CorpusFile& file = GetParam();").
using CorpusParam = std::reference_wrapper<const CorpusFile>;

inline void PrintTo(const CorpusParam& file, std::ostream* out)
{
    PrintTo(file.get(), out);
}

// The files a --gtest_filter of whole case names names (each name's part
// after its last '/'); empty, for all files, when the filter holds a pattern
// or a name of another kind. CTest runs each corpus case alone, so named, and
// setting up the cases of every other file as well cost each run more than
// the checks of a small file. (gtest reads the filter before it asks for the
// parameters.)
inline std::set<std::string> filteredCorpusFiles()
{
    std::string filter = GTEST_FLAG_GET(filter);
    std::set<std::string> names;
    if (filter.empty() || filter.find_first_of("*?-") != std::string::npos)
        return names;
    for (const std::string& name : splitText(filter, ':')) {
        size_t slash = name.rfind('/');
        if (slash == std::string::npos)
            return {};
        names.insert(name.substr(slash + 1));
    }
    return names;
}

// The files a per-file test runs on (those `keep` accepts, all by default, of
// those a filter names), or one placeholder when the corpus is absent or
// keeps none, so the test always has a case to report as skipped.
inline std::vector<CorpusParam> corpusParams(const std::function<bool(const CorpusFile&)>& keep = nullptr)
{
    std::vector<CorpusParam> kept;
    std::set<std::string> named = filteredCorpusFiles();
    for (const CorpusFile& f : corpusFiles())
        if ((!keep || keep(f)) && (named.empty() || named.count(f.testName)))
            kept.push_back(std::cref(f));
    if (kept.empty()) {
        static CorpusFile none;
        none.testName = "no_corpus";
        kept.push_back(std::cref(none));
    }
    return kept;
}

inline std::string corpusParamName(const ::testing::TestParamInfo<CorpusParam>& info)
{
    return info.param.get().testName;
}

// Which pages of a corpus file repeat an earlier page of it (0-based, one
// flag a page; empty when the file cannot be read or has no repeats). A page
// repeats another when their page dictionaries, the tree's /Parent left out
// and the attributes they inherit put in, read the same with references as
// object numbers: the same content streams, resources and annotations, so a
// check of one page's drawing, text or galleys gives on it what it gave on
// the first. Files built by joining copies of a document hold hundreds of
// such pages; a per-page check looks at each page once, while the checks of
// the whole document (its page count, a save, qpdf --check) still take every
// page. Kept in the oracle cache with the file's size and time.
inline std::vector<bool> corpusRepeatedPages(const CorpusFile& file)
{
    static const char* const script = R"(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1], password=sys.argv[2])
inherited = ('/Resources', '/MediaBox', '/CropBox', '/Rotate')
seen = set()
flags = []
for page in pdf.pages:
    d = page.obj
    own = {k: v for k, v in d.items() if k != '/Parent'}
    parent, depth = d.get('/Parent'), 0
    while isinstance(parent, pikepdf.Dictionary) and depth < 64:
        for k in inherited:
            if k not in own and k in parent:
                own[k] = parent[k]
        parent, depth = parent.get('/Parent'), depth + 1
    key = pikepdf.Dictionary(own).unparse(resolved=False)
    flags.append('1' if key in seen else '0')
    seen.add(key)
print(''.join(flags))
)";
    std::string password = file.hasUser ? file.user : file.owner;
    std::vector<std::string> argv {"/usr/bin/python3", "-c", script, file.path, password};
    std::string key, out;
    struct stat info {};
    if (!detail::oracleCacheOff() && stat(file.path.c_str(), &info) == 0)
        key = std::string("repeated pages") + '\0' + script + '\0' + file.path + '\0' + std::to_string(info.st_size)
            + ":" + std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
    int status = -1;
    if (key.empty() || !detail::oracleCacheRead(key, &status, &out)) {
        status = run(argv, &out);
        if (!key.empty() && status >= 0)
            detail::oracleCacheWrite(key, status, out);
    }
    std::vector<bool> repeated;
    if (status != 0 || out.find('1') == std::string::npos)
        return repeated;
    for (char c : out)
        if (c == '0' || c == '1')
            repeated.push_back(c == '1');
    return repeated;
}

// The runs of pages (0-based, first and last) that repeat no earlier page,
// of a file with corpusRepeatedPages' flags, in order: a reference program
// draws each run in one go.
inline std::vector<std::pair<int, int>> unrepeatedPageRuns(const std::vector<bool>& repeated)
{
    std::vector<std::pair<int, int>> runs;
    for (int i = 0; i < static_cast<int>(repeated.size()); i++) {
        if (repeated[i])
            continue;
        if (!runs.empty() && runs.back().second == i - 1)
            runs.back().second = i;
        else
            runs.emplace_back(i, i);
    }
    return runs;
}

// Whether page `index` (0-based) of a file repeats an earlier page
// (corpusRepeatedPages' flags).
inline bool repeatsEarlierPage(const std::vector<bool>& repeated, int index)
{
    return index >= 0 && static_cast<size_t>(index) < repeated.size() && repeated[index];
}

} // namespace quarntest

// Instantiates a per-file corpus test suite over corpusParams(keep...).
#define QUARN_CORPUS_FILES(suite, ...)                                                                      \
    INSTANTIATE_TEST_SUITE_P(Corpus, suite, ::testing::ValuesIn(::quarntest::corpusParams(__VA_ARGS__)),    \
        ::quarntest::corpusParamName)

// The first statement of a per-file test: skips the placeholder of an absent corpus.
#define QUARN_NEED_CORPUS_FILE(file)                                                                        \
    do {                                                                                                    \
        if ((file).name.empty())                                                                            \
            GTEST_SKIP() << "no corpus at " << QUARN_CORPUS;                                                \
    } while (0)
