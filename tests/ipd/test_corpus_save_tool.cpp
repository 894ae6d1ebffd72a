// quarntool save over the corpus, one test case per file that qpdf opens: the
// save either fails with a message, or writes a file that qpdf's check passes
// (warnings allowed only where qpdf's own rewrite of the source gets them
// too: damage in stream data is kept as it is) and whose page count, for
// qpdf, is the number of pages quarntool pages lists for the source. Files
// the program refuses (an AES-256 password that needs normalisation) must fail
// with a message. Skipped without the
// corpus.
#include "test_filter_support.h"

#include <cctype>
#include <set>
#include <sys/stat.h>

using namespace filtertest;

namespace {

struct ToolRun {
    int rc = -1;
    std::string out, err;
};

// Runs the tool with standard output and standard error kept apart.
ToolRun runTool(const std::vector<std::string>& argv)
{
    ToolRun r;
    r.rc = quarntest::runSeparately(argv, &r.out, &r.err);
    return r;
}

// qpdf --check's warnings and errors of a file, with what differs between
// two writers of the same damage (the file's name, object numbers, offsets:
// every number) taken out.
std::set<std::string> checkFindings(const std::string& path, const std::string& password, int* rc)
{
    std::string text;
    *rc = run({"/usr/bin/qpdf", "--password=" + password, "--check", path}, &text, "/dev/null", true);
    std::set<std::string> found;
    for (std::string line : splitText(text, '\n')) {
        if (line.rfind("WARNING", 0) != 0 && line.rfind("ERROR", 0) != 0)
            continue;
        for (size_t at; (at = line.find(path)) != std::string::npos;)
            line.replace(at, path.size(), "FILE");
        std::string plain;
        for (size_t i = 0; i < line.size(); i++) {
            if (!std::isdigit(static_cast<unsigned char>(line[i]))) {
                plain += line[i];
                continue;
            }
            plain += 'N';
            while (i + 1 < line.size() && std::isdigit(static_cast<unsigned char>(line[i + 1])))
                i++;
        }
        found.insert(plain);
    }
    return found;
}

class CorpusSaveTool : public ::testing::TestWithParam<quarntest::CorpusParam>
{
};

TEST_P(CorpusSaveTool, SavedFileKeepsThePagesTheToolLists)
{
    const CorpusFile& file = GetParam();
    QUARN_NEED_CORPUS_FILE(file);
    std::string tool = quarntoolPath();
    QUARN_NEED_PROGRAM(tool);
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    if (qpdfPageCount(file.path, file.user) < 0)
        return; // qpdf does not open it: nothing to check against
    TempDir dir;
    std::vector<std::string> password;
    if (file.hasUser)
        password = {"--password", file.user};

    std::string saved = dir.file("saved.pdf");
    std::vector<std::string> save {tool, "save", file.path, saved};
    save.insert(save.end(), password.begin(), password.end());
    ToolRun s = runTool(save);
    if (file.unsupported() || s.rc != 0) {
        // A save that does not succeed says why and writes nothing.
        EXPECT_EQ(s.rc, 1) << s.err;
        EXPECT_EQ(s.err.rfind("quarntool: ", 0), 0u) << s.err;
        EXPECT_GT(s.err.size(), std::string("quarntool: \n").size());
        struct stat st;
        EXPECT_NE(stat(saved.c_str(), &st), 0) << "a failed save left a file";
        return;
    }

    std::vector<std::string> pages {tool, "pages", file.path};
    pages.insert(pages.end(), password.begin(), password.end());
    ToolRun p = runTool(pages);
    int listed = 0;
    for (const std::string& line : splitText(p.out, '\n'))
        listed += line.find(" media=") != std::string::npos ? 1 : 0;
    EXPECT_EQ(qpdfPageCount(saved, file.user), listed) << "quarntool pages: " << p.err;

    int rc = -1;
    std::set<std::string> ours = checkFindings(saved, file.user, &rc);
    if (rc == 0)
        return;
    std::string rewrite = dir.file("qpdf-rewrite.pdf");
    std::string ignored;
    run({"/usr/bin/qpdf", "--password=" + file.user, file.path, rewrite}, &ignored);
    int theirRc = -1;
    std::set<std::string> theirs = checkFindings(rewrite, file.user, &theirRc);
    std::string extra;
    for (const std::string& line : ours)
        if (!theirs.count(line))
            extra += line + "\n";
    EXPECT_EQ(extra, "") << "qpdf --check exit " << rc << " (" << theirRc << " for qpdf's own rewrite)";
}

QUARN_CORPUS_FILES(CorpusSaveTool);

} // namespace
