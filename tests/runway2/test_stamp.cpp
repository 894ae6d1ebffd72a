// Headers, footers and Bates numbers: the page-number format check, the
// field values, and quarntool stamp over stamp_fixtures.py's documents (page
// numbers with the page count, Bates numbers continuing from file to file,
// literal brackets, the even-page filter, stamping a file over itself twice,
// unsafe formats and unreadable files refused before any file is written,
// where right and bottom items end, items on turned and cropped pages), and
// update-fields over a page-number field made by quarntool edit; font preview
// samples, file names and one quarntool font-preview run.
#include "test_filter_support.h"

#include "runway2/olkfontpreview.h"
#include "runway2/olkheaderfooter.h"
#include "runway2/olkpic.h"
#include "runway2/style.h"

#include <sys/stat.h>

#include <dirent.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

TEST(StampFormat, OnlyNumberConversionsReachTheFormatter)
{
    const struct {
        const char* format;
        int safe;
    } cases[] = {
        {"%d", 1}, {"Page %d of %d", 1}, {"%05i / %-3u", 1}, {"100%% %d", 1}, {"plain", 1},
        {"%s", 0}, {"%n", 0}, {"%s%n", 0}, {"%d %d %d", 0}, {"%x", 0}, {"%", 0}, {"%*d", 0}, {"%1000000d", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(olkHeaderFooterFormatIsSafe(c.format), c.safe) << c.format;
    EXPECT_EQ(olkHeaderFooterFormatIsSafe(nullptr), 0);
}

TEST(StampValues, PageNumbersFromFieldKeysAndBatesPadding)
{
    // Without items: the field's PageNumFormat (0 decimal, 1 and 2 roman)
    // and PageNumOffset; beyond the roman range the number stays decimal.
    const struct {
        int page, kind, offset;
        const char16_t* want;
    } cases[] = {
        {3, 0, 0, u"3"}, {3, 1, 0, u"iii"}, {3, 2, 1, u"IV"}, {14, 1, -2, u"xii"},
        {4000000, 2, 0, u"4000000"}, {0, 1, 0, u"0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(olkFieldMacroGenPageNumber(nullptr, c.page, c.kind, c.offset), std::u16string(c.want))
            << c.page << " kind " << c.kind;

    HeaderFooterItem item;
    item.pageNumberFormat = "Page %d of %d";
    item.pageNumber = 3;
    item.pageCount = 10;
    EXPECT_EQ(olkFieldMacroGenPageNumber(&item, 0, 0, 0), u"Page 3 of 10");
    item.batesNumber = 41;
    item.batesDigits = 6;
    item.batesPrefix[0] = 'A';
    item.batesSuffix[0] = '-';
    EXPECT_EQ(olkFieldMacroGenBatesNumber(&item), u"A000041-");
    item.batesDigits = 0;
    EXPECT_EQ(olkFieldMacroGenBatesNumber(&item), u"A41-");
    EXPECT_EQ(item.pageText, u"Page 3 of 10A000041-A41-");
    EXPECT_EQ(item.changed, 1);
}

class StampTool : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = new quarntest::TempDir;
        std::string out;
        made = quarntest::havePythonModule("reportlab")
            && quarntest::run({"/usr/bin/python3", quarntest::testScript("stamp_fixtures.py"), folder->path()}, &out,
                   "/dev/null", true)
                == 0;
        if (!made)
            std::fprintf(stderr, "stamp_fixtures.py: %s\n", out.c_str());
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override
    {
        QUARN_NEED_PROGRAM(filtertest::quarntoolPath());
        QUARN_NEED_PROGRAM("pdftotext");
        QUARN_NEED_PROGRAM("qpdf");
        if (!made)
            GTEST_SKIP() << "stamp_fixtures.py needs python3-reportlab";
    }
    static std::string pageText(const std::string& path, int page)
    {
        std::string text;
        std::string p = std::to_string(page);
        EXPECT_EQ(quarntest::run({"pdftotext", "-f", p, "-l", p, path, "-"}, &text), 0) << path;
        // Words one blank apart, whatever lines pdftotext made of them.
        std::string words;
        for (char c : text) {
            bool blank = c == ' ' || c == '\n' || c == '\f' || c == '\t';
            if (!blank)
                words += c;
            else if (!words.empty() && words.back() != ' ')
                words += ' ';
        }
        return words;
    }
    static std::string npages(const std::string& path)
    {
        std::string out;
        quarntest::run({"qpdf", "--show-npages", path}, &out);
        return out;
    }
    // The boxes of the page's words: word -> {xMax, yMax} (top-down y).
    static std::vector<std::pair<std::string, std::pair<double, double>>> wordBoxes(const std::string& path, int page)
    {
        std::string xml;
        std::string p = std::to_string(page);
        EXPECT_EQ(quarntest::run({"pdftotext", "-bbox", "-f", p, "-l", p, path, "-"}, &xml), 0) << path;
        std::vector<std::pair<std::string, std::pair<double, double>>> words;
        for (size_t at = xml.find("<word "); at != std::string::npos; at = xml.find("<word ", at + 1)) {
            double x0, y0, x1, y1;
            size_t close = xml.find('>', at), end = xml.find("</word>", at);
            if (close == std::string::npos || end == std::string::npos
                || std::sscanf(xml.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &x0,
                       &y0, &x1, &y1)
                    != 4)
                continue;
            words.push_back({xml.substr(close + 1, end - close - 1), {x1, y1}});
        }
        return words;
    }
    static bool exists(const std::string& path)
    {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }

    static quarntest::TempDir* folder;
    static bool made;
};
quarntest::TempDir* StampTool::folder = nullptr;
bool StampTool::made = false;

TEST_F(StampTool, StampsFilesFiltersRestampsAndRefusesUnsafeFormats)
{
    std::string outDir = folder->file("out");
    ASSERT_EQ(mkdir(outDir.c_str(), 0700), 0);
    std::string same = folder->file("same/three.pdf");
    ASSERT_EQ(mkdir(folder->file("same").c_str(), 0700), 0);
    {
        std::ifstream in(folder->file("three.pdf"), std::ios::binary);
        std::ofstream out(same, std::ios::binary);
        out << in.rdbuf();
    }
    std::string even = folder->file("even.pdf");
    std::string refused = folder->file("refused.pdf");
    std::string two = folder->file("two.pdf");
    std::string brokenDir = folder->file("broken-out");
    ASSERT_EQ(mkdir(brokenDir.c_str(), 0700), 0);
    // "99" on page 3 made a page-number field.
    std::string script = folder->file("field.txt"), field = folder->file("field.pdf"),
                updated = folder->file("updated.pdf");
    std::ofstream(script) << "page 2\neditable\ninsert 1:0 Page 99 here\nselect-text 1:5 2\ntfield-new PageNum\n";
    std::vector<std::vector<std::string>> commands = {
        {"stamp", outDir, folder->file("five.pdf"), folder->file("three.pdf"), "--item",
            "pos=6;text=[PAGENUM];format=Page %d of %d", "--item", "pos=5;text=[BATES]", "--bates-prefix", "ABC",
            "--digits", "6", "--start", "41"},
        {"stamp", even, folder->file("five.pdf"), "--item", "pos=3;text=Even [PAGENUM] [page] [BATESX]", "--filter",
            "even"},
        {"stamp", same, same, "--item", "pos=1;text=First [PAGENUM]"},
        {"stamp", same, same, "--item", "pos=2;text=Second [PAGENUM]"},
        {"stamp", refused, folder->file("five.pdf"), "--item", "pos=3;text=[PAGENUM];format=%s%n"},
        {"stamp", refused, folder->file("five.pdf"), "--item", "pos=3;text=[PAGENUM];format=%d %d %d"},
        {"stamp", refused, folder->file("five.pdf")},
        {"stamp", two, folder->file("three.pdf"), "--item",
            "pos=6;text=Two lines WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW end", "--item", "pos=4;text=Left"},
        {"stamp", brokenDir, folder->file("broken.pdf"), folder->file("five.pdf"), "--item", "pos=3;text=X"},
        {"edit", folder->file("five.pdf"), script, "--out", field},
        {"update-fields", field, "--out", updated},
        {"update-fields", field, "--out", field},
    };
    std::vector<quarntest::ToolBatchRun> runs;
    std::string errors;
    quarntest::toolBatch({filtertest::quarntoolPath()}, commands, &runs, &errors);
    ASSERT_EQ(runs.size(), commands.size()) << errors;

    // Page numbers with the count; Bates numbers go on into the next file.
    EXPECT_EQ(runs[0].rc, 0) << runs[0].errors;
    EXPECT_EQ(runs[0].out, "stamped=2 next-bates=49\n");
    std::string five = outDir + "/five.pdf", three = outDir + "/three.pdf";
    std::string p3 = pageText(five, 3);
    EXPECT_NE(p3.find("Page 3 of 5"), std::string::npos) << p3;
    EXPECT_NE(p3.find("ABC000043"), std::string::npos) << p3;
    EXPECT_NE(p3.find("Body 3"), std::string::npos) << p3;
    std::string first = pageText(three, 1);
    EXPECT_NE(first.find("ABC000046"), std::string::npos) << first;
    EXPECT_NE(first.find("Page 1 of 3"), std::string::npos) << first;
    EXPECT_EQ(npages(five), "5\n");
    EXPECT_EQ(npages(three), "3\n");
    for (const std::string& path : {five, three})
        EXPECT_EQ(quarntest::run({"qpdf", "--check", path}, nullptr), 0) << path;

    // Only even page numbers; bracketed text that is no macro stays literal.
    EXPECT_EQ(runs[1].rc, 0) << runs[1].errors;
    for (int page = 1; page <= 5; page++) {
        std::string text = pageText(even, page);
        bool stamped = text.find("Even " + std::to_string(page)) != std::string::npos;
        EXPECT_EQ(stamped, page % 2 == 0) << "page " << page << ": " << text;
        if (page % 2 == 0) {
            EXPECT_NE(text.find("[page]"), std::string::npos) << text;
            EXPECT_NE(text.find("[BATESX]"), std::string::npos) << text;
        }
    }

    // Stamped over itself twice: both stamps are there, and the folder holds
    // nothing but the file.
    EXPECT_EQ(runs[2].rc, 0) << runs[2].errors;
    EXPECT_EQ(runs[3].rc, 0) << runs[3].errors;
    std::string again = pageText(same, 2);
    EXPECT_NE(again.find("First 2"), std::string::npos) << again;
    EXPECT_NE(again.find("Second 2"), std::string::npos) << again;
    EXPECT_EQ(npages(same), "3\n");
    int entries = 0;
    if (DIR* d = opendir(folder->file("same").c_str())) {
        while (dirent* e = readdir(d))
            entries += e->d_name[0] != '.';
        closedir(d);
    }
    EXPECT_EQ(entries, 1);

    // Unsafe formats fail with 19 before anything is written.
    for (size_t i : {4, 5}) {
        EXPECT_EQ(runs[i].rc, 1) << i;
        EXPECT_NE(runs[i].errors.find("quarntool: error 19:"), std::string::npos) << runs[i].errors;
    }
    EXPECT_FALSE(exists(refused));
    EXPECT_EQ(runs[6].rc, 2);

    // A right-hand footer ends at its margin on every page, the first page
    // too, whose digit '1' no later page shows (the forms' consolidated font
    // once lost it, and with it the glyph's width).
    auto boxOf = [](const std::vector<std::pair<std::string, std::pair<double, double>>>& words,
                     const std::string& word) {
        for (const auto& w : words)
            if (w.first == word)
                return w.second;
        ADD_FAILURE() << "no word " << word;
        return std::pair<double, double> {0, 0};
    };
    EXPECT_NEAR(boxOf(wordBoxes(five, 1), "ABC000041").first, 612 - 36, 0.5) << "right footer's end";

    // A two-line bottom-centre item: its last line on the box's bottom edge
    // (36 above the page's bottom), level with a one-line footer.
    EXPECT_EQ(runs[7].rc, 0) << runs[7].errors;
    auto words = wordBoxes(two, 1);
    double twoY = boxOf(words, "Two").second, endY = boxOf(words, "end").second, leftY = boxOf(words, "Left").second;
    EXPECT_NEAR(endY, 792 - 36, 2.5) << "last line's bottom";
    EXPECT_NEAR(leftY, endY, 0.5);
    EXPECT_LT(twoY, endY - 20) << "first of the lines above";

    // A file no reader can open stops the run before any file is written,
    // and is named.
    EXPECT_EQ(runs[8].rc, 1);
    EXPECT_NE(runs[8].errors.find("broken.pdf)"), std::string::npos) << runs[8].errors;
    EXPECT_FALSE(exists(brokenDir + "/five.pdf"));

    // update-fields gives the field on page 3 its page number, and refuses
    // to write over its input.
    EXPECT_EQ(runs[9].rc, 0) << runs[9].errors;
    EXPECT_EQ(runs[10].rc, 0) << runs[10].errors;
    EXPECT_EQ(runs[10].out, "updated=1\n");
    std::string refreshed = pageText(updated, 3);
    EXPECT_NE(refreshed.find("Page 3 here"), std::string::npos) << refreshed;
    EXPECT_EQ(runs[11].rc, 2);
}

// Every item lands in its place in the page's visible box and reads upright,
// whatever the page's /Rotate and crop box: one run over a file whose first
// page is turned and whose later pages are upright, turned other ways,
// cropped off the origin or landscape.
TEST_F(StampTool, ItemsReadUprightInTheVisibleBoxOfTurnedAndCroppedPages)
{
    // stamp_fixtures.py's turned.pdf: media size, crop box (empty: the
    // media box) and /Rotate of each page.
    const struct {
        float width, height;
        OLKRect crop; // top, left, bottom, right
        int rotation;
    } pages[] = {
        {595, 842, {}, 90},
        {595, 842, {}, 180},
        {595, 842, {}, 0},
        {595, 842, {760, 50, 60, 545}, 270},
        {842, 595, {550, 100, 50, 800}, 0},
        {612, 792, {700, 30, 40, 600}, 90},
    };
    std::string out = folder->file("turned-out.pdf");
    std::vector<std::string> command = {filtertest::quarntoolPath(), "stamp", out, folder->file("turned.pdf")};
    // Item 5 is literal text without a field: a refresh of the fields does
    // not set it again, the move to another box must.
    auto wordOf = [](int pos, int page) {
        return "P" + std::to_string(pos) + "x" + (pos == 5 ? std::string() : std::to_string(page));
    };
    for (int pos = 1; pos <= 6; pos++) {
        command.push_back("--item");
        command.push_back("pos=" + std::to_string(pos) + ";text=P" + std::to_string(pos) + "x"
            + (pos == 5 ? "" : "[PAGENUM]"));
    }
    std::string said;
    ASSERT_EQ(quarntest::run(command, &said, "/dev/null", true), 0) << said;
    EXPECT_EQ(quarntest::run({"qpdf", "--check", out}, nullptr), 0) << out;

    const int count = static_cast<int>(sizeof pages / sizeof pages[0]);
    for (int i = 0; i < count; i++) {
        const auto& pg = pages[i];
        // pdftotext's frame: the media box turned as the viewer sees it, y
        // running down from its top.
        auto viewer = [&](float x, float y) {
            switch (pg.rotation) {
            case 90: return std::make_pair(y, x);
            case 180: return std::make_pair(pg.width - x, y);
            case 270: return std::make_pair(pg.height - y, pg.width - x);
            default: return std::make_pair(x, pg.height - y);
            }
        };
        OLKRect crop = pg.crop.right > 0 ? pg.crop : OLKRect {pg.height, 0, 0, pg.width};
        auto a = viewer(crop.left, crop.bottom), b = viewer(crop.right, crop.top);
        double left = std::min(a.first, b.first), right = std::max(a.first, b.first);
        double top = std::min(a.second, b.second), bottom = std::max(a.second, b.second);
        std::string xml, p = std::to_string(i + 1);
        ASSERT_EQ(quarntest::run({"pdftotext", "-bbox", "-f", p, "-l", p, out, "-"}, &xml), 0);
        for (int pos = 1; pos <= 6; pos++) {
            std::string word = wordOf(pos, i + 1);
            size_t at = xml.find(">" + word + "</word>");
            double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            size_t open = at == std::string::npos ? at : xml.rfind("<word ", at);
            ASSERT_TRUE(open != std::string::npos
                && std::sscanf(xml.c_str() + open, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"",
                       &x0, &y0, &x1, &y1)
                    == 4)
                << "page " << i + 1 << " (rotation " << pg.rotation << ") lacks " << word << ":\n"
                << xml;
            std::string where = "page " + std::to_string(i + 1) + " rotation " + std::to_string(pg.rotation) + " "
                + word;
            EXPECT_GT(x1 - x0, y1 - y0) << where << ": not upright";
            if (pos == 1 || pos == 4)
                EXPECT_NEAR(x0 - left, 36, 3) << where;
            else if (pos == 2 || pos == 5)
                EXPECT_NEAR(right - x1, 36, 3) << where;
            else
                EXPECT_NEAR((x0 + x1) / 2, (left + right) / 2, 3) << where;
            if (pos <= 3) {
                EXPECT_GE(y0 - top, 35) << where;
                EXPECT_LE(y0 - top, 56) << where;
            } else {
                EXPECT_NEAR(bottom - y1, 36, 3) << where;
            }
        }
    }
}

} // namespace

namespace {

TEST(FontPreviewSample, SixCharactersFromTheSixtyFourthCode)
{
    auto range = [](int from, int to) {
        std::vector<int> codes;
        for (int c = from; c <= to; c++)
            codes.push_back(c);
        return codes;
    };
    auto all = [](int) { return true; };
    std::vector<int> withSpaces = range(0x1FF0, 0x2020); // 49 codes: from the middle, spaces skipped
    const struct {
        const char* name;
        std::vector<int> codes;
        std::function<bool(int)> canShow;
        std::u16string want;
    } cases[] = {
        {"64th code on", range(1, 200), all, u"@ABCDE"},
        {"codes it cannot show skipped", range(1, 200), [](int c) { return c % 2 == 0; }, u"@BDFHJ"},
        {"from the middle, U+2000-2010 skipped", withSpaces, all, u"\u2011\u2012\u2013\u2014\u2015\u2016"},
        {"then from the start", range(60, 70), [](int c) { return c != 65 && c != 66; }, u"CDEF<="},
        {"padded with the first", {0, 10, 32, 'x', 'y'}, all, u"xyxxxx"},
        {"nothing to show", {0, 32, 0x2005}, all, u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(olkFontGlyphSample(c.codes, c.canShow), c.want) << c.name;
}

TEST(FontPreviewName, NamesStayInsideTheFolder)
{
    quarntest::TempDir dir;
    const struct {
        const char* family;
        const char* suffix;
        int example;
        const char* want; // under the folder; null: refused with 19
    } cases[] = {
        {"Liberation Sans", nullptr, 0, "Liberation Sans.bmp"},
        {"Liberation Sans", "Bold", 0, "Liberation Sans-Bold.bmp"},
        {"DejaVu Serif", "x", 1, "DejaVu Serif-example.png"},
        {"../../x", nullptr, 0, "x.bmp"},
        {"/etc/passwd", "../y", 0, "etcpasswd-y.bmp"},
        {"..", nullptr, 0, nullptr},
        {" / ", nullptr, 0, nullptr},
    };
    std::string base = std::filesystem::weakly_canonical(dir.path()).string();
    for (const auto& c : cases) {
        std::string path;
        PicStyle format;
        picStyleDefaults(&format);
        olkPicStyleSetFlags(&format, olkFontPreviewPictureFlags(c.example));
        int rc = olkFontPreviewFileName(
            dir.path().c_str(), c.family, c.suffix, c.example, olkPicStyleFormatName(&format), &path);
        if (!c.want) {
            EXPECT_EQ(rc, 19) << c.family;
            continue;
        }
        EXPECT_EQ(rc, 0) << c.family;
        EXPECT_EQ(path, base + "/" + c.want) << c.family;
    }
}

// One render: the BMP has the requested size and ink; the second call finds
// it; a family with a path in it writes nothing outside the folder.
TEST(FontPreviewTool, RendersOnceIntoTheFolder)
{
    QUARN_NEED_PROGRAM(filtertest::quarntoolPath());
    QUARN_NEED_PROGRAM("identify");
    quarntest::TempDir dir;
    std::string folder = dir.file("previews");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    std::vector<std::vector<std::string>> commands = {
        {"font-preview", "Liberation Sans", folder, "--width", "240", "--height", "60", "--size", "16"},
        {"font-preview", "Liberation Sans", folder, "--width", "240", "--height", "60"},
        {"font-preview", "../../x", folder},
        {"font-preview", "Liberation Sans", folder, "--width", "240", "--height", "60", "--example"},
    };
    std::vector<quarntest::ToolBatchRun> runs;
    std::string errors;
    quarntest::toolBatch({filtertest::quarntoolPath()}, commands, &runs, &errors);
    ASSERT_EQ(runs.size(), commands.size()) << errors;
    std::string file = std::filesystem::weakly_canonical(folder).string() + "/Liberation Sans.bmp";
    EXPECT_EQ(runs[0].rc, 0) << runs[0].errors;
    EXPECT_EQ(runs[0].out, file + "\n");
    EXPECT_EQ(runs[1].out, "cached " + file + "\n");
    std::string info;
    EXPECT_EQ(quarntest::run({"identify", "-format", "%w %h %[fx:minima.intensity<0.5]", file}, &info), 0);
    EXPECT_EQ(info, "240 60 1") << "size and dark ink";
    // Each file holds the format its name says.
    EXPECT_EQ(quarntest::readFile(file).substr(0, 2), "BM");
    std::string example = std::filesystem::weakly_canonical(folder).string() + "/Liberation Sans-example.png";
    EXPECT_EQ(runs[3].out, example + "\n") << runs[3].errors;
    EXPECT_EQ(quarntest::readFile(example).substr(0, 4), "\x89PNG");
    // No installed face answers to it: nothing is written, anywhere.
    EXPECT_EQ(runs[2].rc, 1);
    std::error_code ec;
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.bmp"), ec));
    EXPECT_FALSE(std::filesystem::exists(dir.file("previews/x.bmp"), ec));
}

} // namespace
