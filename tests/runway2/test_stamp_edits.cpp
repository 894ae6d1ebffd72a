// Headers and fields over pages others have changed: a page-number field made
// by quarntool edit, or stamped in a footer (on upright or turned pages), is
// refreshed by update-fields after edit-pages deleted, moved, inserted or
// relabelled pages; a stamp on a page whose content restores more graphics
// states than it saves, or leaves some saved, is drawn from the page's
// default state and leaves the page's own text readable.
#include "test_filter_support.h"

#include <fstream>

namespace {

using filtertest::quarntoolPath;

class StampEdits : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QUARN_NEED_PROGRAM(quarntoolPath());
        QUARN_NEED_PROGRAM("pdftotext");
        QUARN_NEED_PROGRAM("qpdf");
        if (!quarntest::havePythonModule("pikepdf"))
            GTEST_SKIP() << "needs python3-pikepdf";
    }
    // One page a content stream, Helvetica as /F1.
    std::string pagesWith(const std::vector<std::string>& bodies, const std::string& name)
    {
        std::string path = dir.file(name), list;
        for (const std::string& body : bodies)
            list += (list.empty() ? "" : "\x1f") + body;
        EXPECT_EQ(quarntest::python("import pikepdf, sys\n"
                                    "pdf = pikepdf.new()\n"
                                    "font = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font,\n"
                                    "    Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name.Helvetica))\n"
                                    "for body in sys.argv[2].split('\\x1f'):\n"
                                    "    pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(Type=pikepdf.Name.Page,\n"
                                    "        MediaBox=[0, 0, 612, 792],\n"
                                    "        Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font)),\n"
                                    "        Contents=pdf.make_stream(body.encode('latin-1')))))\n"
                                    "pdf.save(sys.argv[1])\n",
                      {path, list}),
            0);
        return path;
    }
    // The words of a page one blank apart; complaints receive pdftotext's
    // output with its messages when one of them is an error, else nothing.
    static std::string pageText(const std::string& path, int page, std::string* complaints = nullptr)
    {
        std::string text, p = std::to_string(page);
        EXPECT_EQ(quarntest::run({"pdftotext", "-f", p, "-l", p, path, "-"}, &text), 0);
        if (complaints) {
            std::string both;
            quarntest::run({"pdftotext", "-f", p, "-l", p, path, "-"}, &both, "/dev/null", true);
            *complaints = both.find("Error") != std::string::npos ? both : "";
        }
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
    // Where pdftotext puts a word on a page: "xMin yMin xMax yMax", or "".
    static std::string wordBox(const std::string& path, int page, const std::string& word)
    {
        std::string xml, p = std::to_string(page);
        quarntest::run({"pdftotext", "-bbox", "-f", p, "-l", p, path, "-"}, &xml);
        size_t end = xml.find(">" + word + "</word>");
        size_t at = end == std::string::npos ? end : xml.rfind("<word ", end);
        if (at == std::string::npos)
            return "";
        double x0, y0, x1, y1;
        if (std::sscanf(xml.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &x0, &y0,
                &x1, &y1)
            != 4)
            return "";
        char text[96];
        std::snprintf(text, sizeof text, "%.1f %.1f %.1f %.1f", x0, y0, x1, y1);
        return text;
    }

    quarntest::TempDir dir;
};

TEST_F(StampEdits, PageNumberFieldsRefreshAfterEditPagesChangedTheDocument)
{
    std::string three = pagesWith({"BT /F1 14 Tf 72 700 Td (Body one) Tj ET", "BT /F1 14 Tf 72 700 Td (Body two) Tj ET",
                                      "BT /F1 14 Tf 72 700 Td (Body three) Tj ET"},
        "three.pdf");
    std::string script = dir.file("field.txt"), field = dir.file("field.pdf");
    std::ofstream(script) << "page 2\neditable\ninsert 1:0 Page 99 here\nselect-text 1:5 2\ntfield-new PageNum\n";
    const struct {
        const char* name;
        std::vector<std::string> ops;
        int page; // where the field is afterwards (from 1)
    } cases[] = {
        {"deleted", {"delete", "1"}, 2},
        {"moved", {"move", "3-3", "before", "1"}, 1},
        {"retitled", {"set-info", "title", "Renamed"}, 3},
    };
    std::vector<std::vector<std::string>> commands {{"edit", three, script, "--out", field}};
    for (const auto& c : cases) {
        std::vector<std::string> edit {"edit-pages", field, dir.file(std::string(c.name) + ".pdf")};
        edit.insert(edit.end(), c.ops.begin(), c.ops.end());
        commands.push_back(edit);
        commands.push_back(
            {"update-fields", dir.file(std::string(c.name) + ".pdf"), "--out", dir.file(std::string(c.name) + "-u.pdf")});
    }
    std::vector<quarntest::ToolBatchRun> runs;
    std::string errors;
    quarntest::toolBatch({quarntoolPath()}, commands, &runs, &errors);
    ASSERT_EQ(runs.size(), commands.size()) << errors;
    ASSERT_EQ(runs[0].rc, 0) << runs[0].errors;
    for (size_t i = 0; i < std::size(cases); i++) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const quarntest::ToolBatchRun& edited = runs[1 + 2 * i];
        const quarntest::ToolBatchRun& updated = runs[2 + 2 * i];
        EXPECT_EQ(edited.rc, 0) << edited.errors;
        EXPECT_EQ(updated.rc, 0) << updated.errors;
        EXPECT_EQ(updated.out, "updated=1\n");
        std::string out = dir.file(std::string(c.name) + "-u.pdf");
        std::string text = pageText(out, c.page);
        EXPECT_NE(text.find("Page " + std::to_string(c.page) + " here"), std::string::npos) << text;
        EXPECT_EQ(quarntest::run({"qpdf", "--check", out}, nullptr), 0);
    }
}

TEST_F(StampEdits, StampedPageNumbersRefreshAfterEditPagesChangedTheDocument)
{
    std::string three
        = pagesWith({"BT /F1 14 Tf 72 700 Td (Body one) Tj ET", "BT /F1 14 Tf 72 700 Td (Body two) Tj ET",
                        "BT /F1 14 Tf 72 700 Td (Body three) Tj ET"},
            "three.pdf");
    std::string loose = pagesWith({"BT /F1 14 Tf 72 700 Td (Loose) Tj ET"}, "loose.pdf");
    // The same pages turned: their forms are placed turned back, and each
    // form's text box is its own.
    std::string turnedIn = dir.file("turned-in.pdf");
    ASSERT_EQ(quarntest::python("import pikepdf, sys\n"
                                "pdf = pikepdf.open(sys.argv[1])\n"
                                "for page, turn in zip(pdf.pages, (90, 180, 270)):\n"
                                "    page.obj.Rotate = turn\n"
                                "pdf.save(sys.argv[2])\n",
                  {three, turnedIn}),
        0);
    std::string stamped = dir.file("stamped.pdf"), turned = dir.file("turned-stamped.pdf"), out, errors;
    for (const auto& [in, to] : {std::pair {three, stamped}, std::pair {turnedIn, turned}})
        ASSERT_EQ(quarntest::runSeparately({quarntoolPath(), "stamp", to, in, "--item",
                                               "pos=6;text=[PAGENUM];format=Page %d of %d"},
                      &out, &errors),
            0)
            << errors;
    // Each form holds the field of its own page; the form of an inserted
    // page's neighbour needs a digit no page showed when it was stamped.
    const struct {
        const char* name;
        const std::string& source;
        std::vector<std::string> ops;
        const char* updated;
        std::vector<std::string> pages; // each page's words after the refresh
    } cases[] = {
        {"unchanged", stamped, {"set-info", "title", "Same"}, "updated=3\n",
            {"Body one Page 1 of 3", "Body two Page 2 of 3", "Body three Page 3 of 3"}},
        {"deleted", stamped, {"delete", "1"}, "updated=2\n",
            {"Body two Page 1 of 2", "Body three Page 2 of 2"}},
        {"moved", stamped, {"move", "3-3", "before", "1"}, "updated=3\n",
            {"Body three Page 1 of 3", "Body one Page 2 of 3", "Body two Page 3 of 3"}},
        {"inserted", stamped, {"insert", loose, "1-1", "before", "1"}, "updated=3\n",
            {"Loose", "Body one Page 2 of 4", "Body two Page 3 of 4", "Body three Page 4 of 4"}},
        {"turned", turned, {"move", "3-3", "before", "1"}, "updated=3\n",
            {"Body three Page 1 of 3", "Body one Page 2 of 3", "Body two Page 3 of 3"}},
    };
    std::vector<std::vector<std::string>> commands;
    for (const auto& c : cases) {
        std::string base = dir.file(c.name);
        std::vector<std::string> edit {"edit-pages", c.source, base + ".pdf"};
        edit.insert(edit.end(), c.ops.begin(), c.ops.end());
        commands.push_back(edit);
        commands.push_back({"update-fields", base + ".pdf", "--out", base + "-u.pdf"});
        // A second refresh finds the same fields and writes the same text.
        commands.push_back({"update-fields", base + "-u.pdf", "--out", base + "-uu.pdf"});
    }
    std::vector<quarntest::ToolBatchRun> runs;
    quarntest::toolBatch({quarntoolPath()}, commands, &runs, &errors);
    ASSERT_EQ(runs.size(), commands.size()) << errors;
    for (size_t i = 0; i < std::size(cases); i++) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        for (size_t k = 0; k < 3; k++)
            EXPECT_EQ(runs[3 * i + k].rc, 0) << runs[3 * i + k].errors;
        EXPECT_EQ(runs[3 * i + 1].out, c.updated);
        EXPECT_EQ(runs[3 * i + 2].out, c.updated);
        for (const char* suffix : {"-u.pdf", "-uu.pdf"}) {
            std::string file = dir.file(std::string(c.name) + suffix);
            SCOPED_TRACE(file);
            EXPECT_EQ(quarntest::run({"qpdf", "--check", file}, nullptr), 0);
            for (size_t p = 0; p < c.pages.size(); p++) {
                std::string complaints, text = pageText(file, static_cast<int>(p) + 1, &complaints);
                while (!text.empty() && text.back() == ' ')
                    text.pop_back();
                EXPECT_EQ(text, c.pages[p]);
                EXPECT_EQ(complaints, "");
            }
        }
    }
    // A file's field may name any format: one with other conversions is
    // never run, and the field takes the plain number. The first page does
    // not list the field it holds: it is refreshed all the same.
    std::string hostile = dir.file("hostile.pdf"), refreshed = dir.file("hostile-u.pdf");
    ASSERT_EQ(quarntest::python("import pikepdf, sys\n"
                                "pdf = pikepdf.open(sys.argv[1])\n"
                                "for field in pdf.Root.Quarn.NamedStyles.Field:\n"
                                "    field.PageNumPattern = pikepdf.String('%s %n of %d')\n"
                                "del pdf.pages[0].obj.FIDArray\n"
                                "pdf.save(sys.argv[2])\n",
                  {stamped, hostile}),
        0);
    ASSERT_EQ(quarntest::runSeparately(
                  {quarntoolPath(), "update-fields", hostile, "--out", refreshed}, &out, &errors),
        0)
        << errors;
    EXPECT_EQ(out, "updated=3\n");
    EXPECT_EQ(pageText(refreshed, 1), "Body one 1 ");
    EXPECT_EQ(pageText(refreshed, 2), "Body two 2 ");
}

TEST_F(StampEdits, StampsStartFromTheDefaultStateWhateverThePageLeavesOnTheStack)
{
    const struct {
        const char* name;
        const char* body;
        const char* word; // the page's own text
    } cases[] = {
        {"balanced", "q 0 0 1 rg Q BT /F1 14 Tf 72 700 Td (Plain) Tj ET", "Plain"},
        {"restores at the end", "BT /F1 14 Tf 72 700 Td (Tail) Tj ET Q Q", "Tail"},
        {"restores first", "Q BT /F1 14 Tf 72 700 Td (Head) Tj ET", "Head"},
        {"saves left open", "q 2 0 0 2 0 0 cm q BT /F1 7 Tf 36 350 Td (Open) Tj ET", "Open"},
        // Bytes of an inline image that read as operators are data.
        {"image data", "BI /W 4 /H 1 /BPC 8 /CS /G ID q q\nEI BT /F1 14 Tf 72 700 Td (Image) Tj ET", "Image"},
    };
    std::vector<std::string> bodies;
    for (const auto& c : cases)
        bodies.push_back(c.body);
    std::string input = pagesWith(bodies, "unbalanced.pdf"), stamped = dir.file("stamped.pdf");
    std::string out, errors;
    ASSERT_EQ(quarntest::runSeparately(
                  {quarntoolPath(), "stamp", stamped, input, "--item", "pos=2;text=Stamp [PAGENUM]"}, &out, &errors),
        0)
        << errors;
    EXPECT_EQ(quarntest::run({"qpdf", "--check", stamped}, nullptr), 0);
    // The balanced page's stamp is where every stamp belongs.
    std::string home = wordBox(stamped, 1, "Stamp");
    ASSERT_FALSE(home.empty());
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].name);
        int page = static_cast<int>(i) + 1;
        std::string complaints;
        std::string text = pageText(stamped, page, &complaints);
        EXPECT_NE(text.find(cases[i].word), std::string::npos) << text;
        EXPECT_NE(text.find("Stamp " + std::to_string(page)), std::string::npos) << text;
        EXPECT_EQ(complaints, "");
        EXPECT_EQ(wordBox(stamped, page, "Stamp"), home);
    }
}

} // namespace
