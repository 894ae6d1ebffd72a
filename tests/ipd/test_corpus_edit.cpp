// quarntool edit-pages and tags against qpdf, poppler and pikepdf, one test
// per clean corpus file (qpdf --check 0; encrypted files with the manifest's
// user password; AES-256 files left out):
// - `delete 1` (two pages or more), `insert f 1-# after 1` and `move # before
//   1` (two pages or more; one page gives 19) equal qpdf --pages doing the
//   same: page count, pdfinfo -box per page, pdftotext text (inserted pages
//   come without annotations, so the reference's inserted pages lose theirs
//   first), the first and last page at pdftoppm -r 30 -hide-annotations
//   differing in at most 0.2% of pixels by more than 10%; qpdf --check passes
//   and the file holds as many /Type /Page dictionaries as pages;
// - `extract 1-1` holds one page dictionary with page 1's text; `rotate 1 90`
//   and `set-info title T` show in pdfinfo;
// - for tagged files `tags` equals a pikepdf walk of the structure tree;
// - the input is byte for byte what it was.
// These comparisons run in the optimised tree; `quarntool sweep` makes the
// same page edits on every file under the sanitizers (tests/tools/test_sweep.cpp).
#include "test_docops_support.h"

#include <cstdlib>
#include <map>

using namespace docops;

namespace {

// A page of pdftoppm's PPM output: width, height and the RGB bytes.
struct Picture {
    int width = 0, height = 0;
    std::string pixels;
};

// One page at pdftoppm -r 30 -hide-annotations: width, height and the RGB
// bytes. Each page is drawn in a run of its own: a run over several pages
// shares pdftoppm's caches between them, which can change how a page looks.
bool pdftoppmPicture(const std::string& path, const std::string& password, int page, Picture* out)
{
    std::string ppm;
    if (run({"/usr/bin/pdftoppm", "-r", "30", "-hide-annotations", "-upw", password, "-f", std::to_string(page),
            "-l", std::to_string(page), path},
            &ppm)
        != 0)
        return false;
    int maxval = 0, used = 0;
    if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &out->width, &out->height, &maxval, &used) != 3 || maxval != 255)
        return false;
    out->pixels = ppm.substr(static_cast<size_t>(used) + 1);
    return out->pixels.size() == static_cast<size_t>(out->width) * static_cast<size_t>(out->height) * 3;
}

// The first and the last page of a file with count pages, each drawn once
// (a file of one page is drawn once, not twice); a page that cannot be drawn
// is left out.
std::map<int, Picture> firstAndLastPictures(const std::string& path, const std::string& password, int count)
{
    std::map<int, Picture> pictures;
    for (int page : {1, count}) {
        Picture picture;
        if (!pictures.count(page) && pdftoppmPicture(path, password, page, &picture))
            pictures[page] = std::move(picture);
    }
    return pictures;
}

// The share of pixels whose colour differs by more than 10% in a channel.
double differingShare(const Picture& a, const Picture& b)
{
    size_t n = a.pixels.size() / 3, differing = 0;
    for (size_t i = 0; i < n; i++)
        for (int c = 0; c < 3; c++)
            if (std::abs(static_cast<unsigned char>(a.pixels[3 * i + c]) - static_cast<unsigned char>(b.pixels[3 * i + c]))
                > 25) {
                differing++;
                break;
            }
    return n ? static_cast<double>(differing) / static_cast<double>(n) : 0;
}

const char* const kDropAnnots = R"(
import sys, pikepdf
with pikepdf.open(sys.argv[1]) as pdf:
    for k in range(int(sys.argv[3]), int(sys.argv[4])):
        if '/Annots' in pdf.pages[k].obj:
            del pdf.pages[k].obj['/Annots']
    pdf.save(sys.argv[2])
)";

// The tag catalogue as a reader finds it: the RoleMap's keys when there is
// a RoleMap, else the /S of every element (reached from the root's /K) that
// has a /K, each once, in byte order; and the root's kid count.
const char* const kTags = R"(
import sys, pikepdf
with pikepdf.open(sys.argv[1], password=sys.argv[2]) as pdf:
    root = pdf.Root.get('/StructTreeRoot')
    names, kids = set(), 0
    if isinstance(root, pikepdf.Dictionary):
        k = root.get('/K')
        kids = len(k) if isinstance(k, pikepdf.Array) else (0 if k is None else 1)
        rolemap = root.get('/RoleMap')
        if isinstance(rolemap, pikepdf.Dictionary):
            names = {str(key)[1:] for key in rolemap.keys()}
        else:
            seen, work = set(), [k] if k is not None else []
            while work:
                e = work.pop()
                if isinstance(e, pikepdf.Array):
                    work.extend(e)
                    continue
                if not isinstance(e, pikepdf.Dictionary):
                    continue
                key = e.objgen if e.is_indirect else id(e)
                if key in seen:
                    continue
                seen.add(key)
                if '/K' not in e:
                    continue
                t = e.get('/Type')
                if t is not None and t != '/StructElem':
                    continue
                if isinstance(e.get('/S'), pikepdf.Name):
                    names.add(str(e.S)[1:])
                work.append(e.K)
    print('root-kids: %d' % kids)
    for n in sorted(names, key=lambda s: s.encode('latin-1', 'replace')):
        print(n)
)";

class CorpusEdit : public ::testing::TestWithParam<quarntest::CorpusParam>
{
protected:
    void SetUp() override
    {
        QUARN_NEED_CORPUS_FILE(GetParam().get());
        QUARN_NEED_ORACLE(oraclesInstalled(), "qpdf or poppler-utils");
        QUARN_NEED_PROGRAM("/usr/bin/pdftoppm");
        QUARN_NEED_PROGRAM("/usr/bin/python3");
        QUARN_NEED_PROGRAM(filtertest::quarntoolPath());
        input = GetParam().get().path;
        password = GetParam().get().user;
        before = readFile(input);
        pages = filtertest::qpdfPageCount(input, password);
    }
    void TearDown() override
    {
        if (!input.empty()) {
            EXPECT_TRUE(readFile(input) == before) << "the input changed";
        }
    }
    int tool(std::vector<std::string> args, std::string* out = nullptr)
    {
        args.insert(args.begin(), filtertest::quarntoolPath());
        if (!password.empty()) {
            args.push_back("--password");
            args.push_back(password);
        }
        std::string text;
        int rc = run(args, &text, "/dev/null", true);
        if (out)
            *out = text;
        return rc;
    }
    // Runs one operation through the tool and through qpdf --pages and
    // compares the results; the reference pages [dropFrom, dropTo) lose
    // their annotations first.
    void compare(const std::vector<std::string>& op, const std::vector<std::string>& qpdfPages, int dropFrom = 0,
        int dropTo = 0)
    {
        std::string ours = dir.file("ours.pdf"), theirs = dir.file("theirs.pdf");
        std::vector<std::string> args {"edit-pages", input, ours};
        args.insert(args.end(), op.begin(), op.end());
        std::string message;
        ASSERT_EQ(tool(args, &message), 0) << message;
        std::vector<std::string> argv {"/usr/bin/qpdf", "--password=" + password, "--decrypt", input, "--pages"};
        for (const std::string& p : qpdfPages) {
            argv.push_back(p == "F" ? input : p);
            if (p == "F" && !password.empty())
                argv.push_back("--password=" + password);
        }
        argv.insert(argv.end(), {"--", theirs});
        int rc = run(argv, nullptr);
        if (rc != 0 && rc != 3)
            GTEST_SKIP() << "qpdf cannot do it either";
        if (dropTo > dropFrom) {
            std::string stripped = dir.file("stripped.pdf");
            ASSERT_EQ(filtertest::python(kDropAnnots, {theirs, stripped, std::to_string(dropFrom), std::to_string(dropTo)}),
                0);
            theirs = stripped;
        }
        int count = filtertest::qpdfPageCount(theirs, "");
        // One qpdf run checks our file (exit 0: no error, no warning) and
        // counts its pages: the count is the last line that is a number.
        std::string report;
        EXPECT_EQ(run({"/usr/bin/qpdf", "--password=" + password, "--check", "--show-npages", ours}, &report,
                      "/dev/null", true),
            0)
            << report;
        int ourCount = -1;
        for (const std::string& line : filtertest::splitText(report, '\n'))
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
                ourCount = std::atoi(line.c_str());
        EXPECT_EQ(ourCount, count) << report;
        EXPECT_EQ(pageBoxes(ours, password), pageBoxes(theirs));
        EXPECT_EQ(pageTexts(ours, password), pageTexts(theirs));
        EXPECT_EQ(pageDictCount(ours, password), count);
        std::map<int, Picture> ourPictures = firstAndLastPictures(ours, password, count);
        std::map<int, Picture> theirPictures = firstAndLastPictures(theirs, "", count);
        for (int page : {1, count}) {
            if (!ourPictures.count(page) || !theirPictures.count(page))
                continue;
            const Picture& a = ourPictures[page];
            const Picture& b = theirPictures[page];
            ASSERT_EQ(a.width, b.width) << "page " << page;
            ASSERT_EQ(a.height, b.height) << "page " << page;
            EXPECT_LE(differingShare(a, b), 0.002) << "page " << page;
        }
    }

    TempDir dir;
    std::string input, password, before;
    int pages = 0;
};

TEST_P(CorpusEdit, DeleteFirstPage)
{
    if (pages < 2)
        GTEST_SKIP() << pages << " pages";
    compare({"delete", "1"}, {"F", "2-z"});
}

TEST_P(CorpusEdit, InsertItselfAfterFirstPage)
{
    if (pages < 1)
        GTEST_SKIP() << "no pages";
    std::vector<std::string> qpdfPages {"F", "1", "F", "1-z"};
    if (pages > 1)
        qpdfPages.insert(qpdfPages.end(), {"F", "2-z"});
    compare({"insert", input, "1-#", "after", "1"}, qpdfPages, 1, 1 + pages);
}

TEST_P(CorpusEdit, MoveLastPageFirst)
{
    if (pages < 1)
        GTEST_SKIP() << "no pages";
    if (pages == 1) {
        // The last page is the target: a block cannot move next to itself.
        std::string message;
        EXPECT_EQ(tool({"edit-pages", input, dir.file("ours.pdf"), "move", "#", "before", "1"}, &message), 1);
        EXPECT_NE(message.find("block"), std::string::npos) << message;
        EXPECT_FALSE(olkFileExists(dir.file("ours.pdf").c_str()));
        return;
    }
    compare({"move", "#", "before", "1"}, {"F", "z", "F", "1-r2"});
}

TEST_P(CorpusEdit, ExtractRotateAndSetInfo)
{
    if (pages < 1)
        GTEST_SKIP() << "no pages";
    std::string out = dir.file("out.pdf"), first = dir.file("first.pdf");
    std::string message;
    ASSERT_EQ(tool({"edit-pages", input, out, "extract", "1-1", first, "rotate", "1", "90", "set-info", "title", "T"},
                  &message),
        0)
        << message;
    EXPECT_EQ(pageDictCount(first), 1);
    std::string pageOne;
    run({"/usr/bin/pdftotext", "-upw", password, "-f", "1", "-l", "1", input, "-"}, &pageOne);
    std::string extracted;
    run({"/usr/bin/pdftotext", first, "-"}, &extracted);
    EXPECT_EQ(extracted, pageOne);
    std::string info;
    run({"/usr/bin/pdfinfo", "-upw", password, "-f", "1", "-l", "1", out}, &info);
    EXPECT_TRUE(std::regex_search(info, std::regex("(^|\n)Title: +T\n"))) << info;
    EXPECT_TRUE(std::regex_search(info, std::regex("\nPage +1 rot: +90\n"))) << info;
}

TEST_P(CorpusEdit, TagsMatchPikepdf)
{
    if (!GetParam().get().tagged("tagged"))
        GTEST_SKIP() << "not tagged";
    std::string ours, theirs;
    ASSERT_EQ(tool({"tags", input}, &ours), 0) << ours;
    ASSERT_EQ(filtertest::python(kTags, {input, password}, &theirs), 0);
    EXPECT_EQ(ours, theirs);
}

// The files qpdf checks clean; AES-256 files, which the program refuses, left out.
QUARN_CORPUS_FILES(CorpusEdit, [](const quarntest::CorpusFile& f) { return f.checkRc == 0 && !f.unsupported(); });

} // namespace
