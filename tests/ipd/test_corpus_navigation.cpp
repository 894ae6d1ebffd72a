// The navigation tools over the corpus, one test case per file: the outline
// listing ends quickly and agrees with qpdf (depth and title of every item)
// and with mutool (destination pages); the open action and page labels agree
// with pikepdf. Inputs are never changed. Skipped without the corpus.
#include "test_filter_support.h"

#include <chrono>
#include <sys/stat.h>

using namespace filtertest;

namespace {

struct ToolRun {
    int rc = -1;
    std::string out, err;
};

ToolRun runTool(std::vector<std::string> args, const CorpusFile& file)
{
    std::vector<std::string> argv {quarntoolPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    if (file.hasUser) {
        argv.push_back("--password");
        argv.push_back(file.user);
    }
    ToolRun r;
    r.rc = quarntest::runSeparately(argv, &r.out, &r.err);
    return r;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out = splitText(text, '\n');
    if (!out.empty() && out.back().empty())
        out.pop_back();
    return out;
}

// qpdf's outline as "<depth>\t<title>" lines, titles escaped as the tool
// escapes them, with the 0-based page qpdf finds (-1 for none) in *pages; an
// item qpdf lists a second time (in a loop) is left out, as the tool lists
// each item once. *loop tells whether qpdf met a loop (it warned of one, or
// listed an item twice). False when qpdf cannot give the outline.
bool qpdfOutline(const CorpusFile& file, std::vector<std::string>* out, std::vector<int>* pages, bool* loop)
{
    static const char* const kScript = R"(
import json, subprocess, sys
r = subprocess.run(['/usr/bin/qpdf', '--password=' + sys.argv[2], '--json', '--json-key=outlines', sys.argv[1]],
                   capture_output=True)
if r.returncode not in (0, 3):
    sys.exit(1)
def esc(t):
    return t.replace('\\', '\\\\').replace('\t', '\\t').replace('\n', '\\n').replace('\r', '\\r')
seen = set()
again = []
def walk(items, depth):
    for item in items:
        if item.get('object') in seen:
            again.append(item.get('object'))
            continue
        seen.add(item.get('object'))
        page = item.get('destpageposfrom1')
        print('%d\t%d\t%s' % (depth, page - 1 if page else -1, esc(item.get('title') or '')))
        walk(item.get('kids', []), depth + 1)
walk(json.loads(r.stdout).get('outlines', []), 0)
print('loop' if again or b'Loop detected' in r.stderr else 'no loop')
)";
    std::string text;
    if (python(kScript, {file.path, file.user}, &text) != 0)
        return false;
    std::vector<std::string> all = lines(text);
    if (all.empty())
        return false;
    *loop = all.back() == "loop";
    all.pop_back();
    for (const std::string& line : all) {
        std::vector<std::string> cols = splitText(line, '\t');
        pages->push_back(std::atoi(cols[1].c_str()));
        out->push_back(cols[0] + "\t" + line.substr(cols[0].size() + cols[1].size() + 2));
    }
    return true;
}

// mutool's outline: per item its depth and page (0-based, -1 when it gives none).
bool mutoolOutline(const CorpusFile& file, std::vector<std::pair<int, int>>* out)
{
    std::string text;
    if (run({"/usr/bin/mutool", "show", "-p", file.user, file.path, "outline"}, &text) != 0)
        return false;
    for (const std::string& line : lines(text)) {
        size_t tabs = 1;
        while (tabs < line.size() && line[tabs] == '\t')
            tabs++;
        int page = -1;
        size_t at = line.rfind("#page=");
        if (at != std::string::npos)
            page = std::atoi(line.c_str() + at + 6) - 1;
        out->emplace_back(static_cast<int>(tabs) - 2, page);
    }
    return true;
}

class CorpusNavigation : public ::testing::TestWithParam<quarntest::CorpusParam>
{
};

TEST_P(CorpusNavigation, OutlineAgreesWithQpdfAndMutool)
{
    const CorpusFile& file = GetParam();
    QUARN_NEED_CORPUS_FILE(file);
    QUARN_NEED_PROGRAM(quarntoolPath());
    std::string before = readFile(file.path);
    auto start = std::chrono::steady_clock::now();
    ToolRun ours = runTool({"outline", file.path}, file);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 10.0);
    EXPECT_EQ(readFile(file.path), before);
    if (file.unsupported() || ours.rc != 0) {
        EXPECT_TRUE(ours.rc == 0 || !ours.err.empty()) << "a failure names its cause";
        return;
    }
    std::vector<std::string> depthTitle;
    std::vector<std::pair<int, int>> depthPage;
    for (const std::string& line : lines(ours.out)) {
        std::vector<std::string> cols = splitText(line, '\t');
        ASSERT_GE(cols.size(), 4u) << line;
        depthTitle.push_back(
            cols[0] + "\t" + line.substr(cols[0].size() + cols[1].size() + cols[2].size() + 3));
        depthPage.emplace_back(std::atoi(cols[0].c_str()), std::atoi(cols[1].c_str()));
    }
    std::vector<std::string> theirs;
    std::vector<int> qpdfPages;
    bool loop = false,
         haveQpdf = quarntest::haveOracle("/usr/bin/qpdf") && qpdfOutline(file, &theirs, &qpdfPages, &loop);
    if (haveQpdf && !loop) {
        EXPECT_EQ(depthTitle, theirs);
    } else if (haveQpdf) {
        // Past a loop qpdf goes on along the chain that looped, so what follows
        // lands under the looping item; the tool ends that chain at the item
        // met again. The items and their order agree.
        auto titles = [](std::vector<std::string> list) {
            for (std::string& line : list)
                line = line.substr(line.find('\t') + 1);
            return list;
        };
        EXPECT_EQ(titles(depthTitle), titles(theirs));
    }
    // mutool walks a loop its own way; elsewhere it lists the same items.
    std::vector<std::pair<int, int>> mutool;
    if (loop || !quarntest::haveOracle("/usr/bin/mutool") || !mutoolOutline(file, &mutool))
        return;
    ASSERT_EQ(depthPage.size(), mutool.size()) << ours.out;
    for (size_t i = 0; i < mutool.size(); i++) {
        EXPECT_EQ(depthPage[i].first, mutool[i].first) << "item " << i + 1;
        // mutool shows page 1 for a destination without a page, where qpdf finds none.
        bool noPage = haveQpdf && i < qpdfPages.size() && qpdfPages[i] < 0 && depthPage[i].second < 0;
        if (mutool[i].second >= 0 && !noPage) {
            EXPECT_EQ(depthPage[i].second, mutool[i].second) << "item " << i + 1;
        }
    }
}

TEST_P(CorpusNavigation, LabelsAndOpenActionAgreeWithPikepdf)
{
    const CorpusFile& file = GetParam();
    QUARN_NEED_CORPUS_FILE(file);
    QUARN_NEED_PROGRAM(quarntoolPath());
    std::string before = readFile(file.path);
    ToolRun labels = runTool({"labels", file.path}, file);
    ToolRun action = runTool({"open-action", file.path}, file);
    EXPECT_EQ(readFile(file.path), before);
    if (labels.rc != 0 || action.rc != 0) {
        EXPECT_FALSE(labels.err.empty() && action.err.empty()) << "a failure names its cause";
        return;
    }
    QUARN_NEED_ORACLE(quarntest::havePythonModule("pikepdf"), "pikepdf");
    // Labels of every page, the page of an open action that is an array or a
    // GoTo action with an array ("-" when there is none), the page mode code.
    static const char* const kScript = R"(
import sys, pikepdf
try:
    pdf = pikepdf.open(sys.argv[1], password=sys.argv[2])
except Exception:
    sys.exit(3)
def esc(t):
    return t.replace('\\', '\\\\').replace('\t', '\\t').replace('\n', '\\n').replace('\r', '\\r')
root = pdf.Root
modes = {'/UseOutlines': 1, '/UseThumbs': 2, '/UseAttachments': 3, '/UseOC': 4}
mode = modes.get(str(root.get('/PageMode', '')), 0)
oa = root.get('/OpenAction')
dest = oa if isinstance(oa, pikepdf.Array) else None
if isinstance(oa, pikepdf.Dictionary) and oa.get('/S') == '/GoTo' and isinstance(oa.get('/D'), pikepdf.Array):
    dest = oa.D
page = '-'
if dest is not None and len(dest) > 0 and isinstance(dest[0], pikepdf.Dictionary):
    page = -1
    for i, p in enumerate(pdf.pages):
        if p.obj.objgen == dest[0].objgen:
            page = i
print('%s %d' % (page, mode))
for i, p in enumerate(pdf.pages):
    try:
        print('%d\t%s' % (i, esc(p.label)))
    except Exception:
        print('%d\t?' % i)
)";
    std::string text;
    if (python(kScript, {file.path, file.user}, &text) != 0)
        return; // pikepdf does not open it
    std::vector<std::string> theirs = lines(text);
    ASSERT_FALSE(theirs.empty());
    std::vector<std::string> head = splitText(theirs[0], ' ');
    theirs.erase(theirs.begin());
    std::vector<std::string> ours = lines(labels.out);
    ASSERT_EQ(ours.size(), theirs.size());
    for (size_t i = 0; i < ours.size(); i++)
        if (theirs[i].find("\t?") == std::string::npos) {
            EXPECT_EQ(ours[i], theirs[i]);
        }
    ASSERT_EQ(head.size(), 2u);
    EXPECT_NE(action.out.find(" mode=" + head[1] + "\n"), std::string::npos) << action.out;
    if (head[0] != "-") {
        EXPECT_EQ(action.out.compare(0, 5 + head[0].size() + 1, "page=" + head[0] + " "), 0) << action.out;
    }
}

// Three files with outlines of three items or more that qpdf passes: add,
// rename, move and delete, then save; qpdf passes the result and lists what
// the tool printed.
TEST(CorpusNavigationEdits, EditedOutlinesSaveAsPrinted)
{
    QUARN_NEED_PROGRAM(quarntoolPath());
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    int done = 0;
    TempDir dir;
    for (const CorpusFile& file : quarntest::corpusFiles()) {
        if (done == 3)
            break;
        if (!file.tagged("outlines") || file.checkRc != 0 || file.hasUser || file.unsupported())
            continue;
        ToolRun list = runTool({"outline", file.path}, file);
        if (list.rc != 0 || lines(list.out).size() < 3)
            continue;
        SCOPED_TRACE(file.name);
        std::string before = readFile(file.path);
        std::string saved = dir.file("edited-" + std::to_string(done) + ".pdf");
        // The new item is the last; it goes under the first item, whose
        // first child (or the next item) is then deleted.
        std::string added = std::to_string(lines(list.out).size() + 1);
        ToolRun edit
            = runTool({"outline", file.path, "--add", "Added", "0", "--rename", "1", "Renamed \xc3\xa9",
                          "--move", added, "under", "1", "--delete", "2", "--save", saved},
                file);
        ASSERT_EQ(edit.rc, 0) << edit.err;
        EXPECT_EQ(readFile(file.path), before);
        std::string report;
        EXPECT_EQ(run({"/usr/bin/qpdf", "--check", saved}, &report), 0) << report;
        CorpusFile out = file;
        out.path = saved;
        std::vector<std::string> theirs;
        std::vector<int> pages;
        bool loop = false;
        ASSERT_TRUE(qpdfOutline(out, &theirs, &pages, &loop));
        std::vector<std::string> printed;
        for (const std::string& line : lines(edit.out)) {
            std::vector<std::string> cols = splitText(line, '\t');
            printed.push_back(
                cols[0] + "\t" + line.substr(cols[0].size() + cols[1].size() + cols[2].size() + 3));
        }
        EXPECT_EQ(printed, theirs);
        EXPECT_NE(edit.out.find("Renamed \xc3\xa9"), std::string::npos);
        done++;
    }
    if (done == 0)
        GTEST_SKIP() << "no corpus file with an outline";
}

QUARN_CORPUS_FILES(CorpusNavigation);

} // namespace
