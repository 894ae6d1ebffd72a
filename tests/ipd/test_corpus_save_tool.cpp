// quarntool save over the corpus, one test case per file that qpdf opens: the
// save either fails with a message, or writes a file that qpdf's check passes
// (warnings allowed only where qpdf's own rewrite of the source gets them
// too: damage in stream data is kept as it is) and whose page count, for
// qpdf, is the number of pages quarntool pages lists for the source. Files
// the program refuses (AES-256) must fail with a message. Skipped without the
// corpus, qpdf or the tool.
#include "test_filter_support.h"

#include <cctype>
#include <ostream>
#include <set>

namespace filtertest {

// A case prints as its file's name.
inline void PrintTo(const CorpusFile& file, std::ostream* out)
{
    *out << (file.name.empty() ? "no corpus" : file.name);
}

} // namespace filtertest

using namespace filtertest;

namespace {

struct ToolRun {
    int rc = -1;
    std::string out, err;
};

// Runs the tool with standard output and standard error kept apart.
ToolRun runTool(const std::vector<std::string>& argv, const TempDir& dir)
{
    ToolRun r;
    std::string errPath = dir.file("stderr.txt");
    // The child writes both streams to files (run() merges or drops errors).
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int out = open(dir.file("stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int in = open("/dev/null", O_RDONLY);
        if (fd < 0 || out < 0 || in < 0)
            _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(fd, 2);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    if (pid > 0)
        waitpid(pid, &status, 0);
    r.rc = pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = readFile(dir.file("stdout.txt"));
    r.err = readFile(errPath);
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

class CorpusSaveTool : public ::testing::TestWithParam<CorpusFile>
{
};

TEST_P(CorpusSaveTool, SavedFileKeepsThePagesTheToolLists)
{
    const CorpusFile& file = GetParam();
    if (file.name.empty())
        GTEST_SKIP() << "no corpus at " << QUARN_CORPUS;
    std::string tool = quarntoolPath();
    if (!executable(tool.c_str()) || !executable("/usr/bin/qpdf"))
        GTEST_SKIP() << "needs quarntool and qpdf";
    int qpdfPages = qpdfPageCount(file.path, file.user);
    if (qpdfPages < 0)
        GTEST_SKIP() << "qpdf does not open " << file.name;
    TempDir dir;
    std::vector<std::string> password;
    if (file.hasUser)
        password = {"--password", file.user};

    std::string saved = dir.file("saved.pdf");
    std::vector<std::string> save {tool, "save", file.path, saved};
    save.insert(save.end(), password.begin(), password.end());
    ToolRun s = runTool(save, dir);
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
    ToolRun p = runTool(pages, dir);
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

std::vector<CorpusFile> corpusOrNone()
{
    std::vector<CorpusFile> files = corpusFiles();
    if (files.empty())
        files.push_back(CorpusFile {});
    return files;
}

std::string caseName(const ::testing::TestParamInfo<CorpusFile>& info)
{
    std::string name = info.param.name.empty() ? "NoCorpus" : info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Files, CorpusSaveTool, ::testing::ValuesIn(corpusOrNone()), caseName);

} // namespace
