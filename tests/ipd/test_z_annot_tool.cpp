// quarntool's annotation lines: links added by edit and saved, and the annots
// listing of a fixture with one annotation of every item kind (hostile
// entries included). The inputs stay byte for byte as they were.
#include "test_filter_support.h"

using namespace filtertest;

namespace {

// Makes annot_fixtures.py's fixture <name> in the folder; its path, or "" when
// pikepdf or reportlab is missing or the script fails.
std::string annotToolFixture(const TempDir& dir, const std::string& name)
{
    if (!quarntest::havePythonModule("pikepdf") || !quarntest::havePythonModule("reportlab"))
        return "";
    std::string path = dir.file(name + ".pdf");
    std::string out;
    int rc = quarntest::run({"/usr/bin/python3", quarntest::testScript("annot_fixtures.py"), name, path}, &out);
    return rc == 0 ? path : "";
}

TEST(AnnotTool, LinkAddWritesEachActionKind)
{
    TempDir dir;
    std::string in = annotToolFixture(dir, "word_page");
    if (in.empty())
        GTEST_SKIP() << "pikepdf or reportlab missing";
    std::string original = readFile(in), saved = dir.file("links.pdf"), out, errors;
    ASSERT_EQ(runEditScript(dir,
                  scriptLines("page 0;link-add 10 10 60 30 url=example.org/a;"
                              "link-add 10 40 60 60 launch=dir\\sub\\a.pdf;link-add 60 70 10 90 goto=0"),
                  in, &out, &errors, {"--out", saved}),
        0)
        << errors;
    // Each link as pikepdf reads it: rect, action type and its target.
    const char* check = R"(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
for a in pdf.pages[0].Annots:
    act = a.A
    target = act.get('/URI', act.get('/F', ''))
    if '/D' in act:
        target = 'page %d' % pdf.pages.index(pikepdf.Page(act.D[0])) + ' ' + str(act.D[1])
    print(str(a.Subtype), [float(v) for v in a.Rect], str(act.S), str(target))
)";
    std::string listed;
    ASSERT_EQ(quarntest::python(check, {saved}, &listed), 0) << listed;
    EXPECT_EQ(listed,
        "/Link [10.0, 10.0, 60.0, 30.0] /URI http://example.org/a\n"
        "/Link [10.0, 40.0, 60.0, 60.0] /Launch dir/sub/a.pdf\n"
        "/Link [10.0, 70.0, 60.0, 90.0] /GoTo page 0 /Fit\n");
    std::string report;
    EXPECT_EQ(run({"/usr/bin/qpdf", "--check", saved}, &report, "/dev/null", true), 0) << report;
    EXPECT_EQ(readFile(in), original);

    const char* const bad[] = {"page 0;link-add 10 10 60 30 mail=x", "page 0;link-add 10 10 60 30 goto=7",
        "link-add 10 10 60 30 url=x"};
    for (const char* script : bad)
        EXPECT_EQ(runEditScript(dir, scriptLines(script), in, &out, &errors), 1) << script;
}

// Enabled once annotation items are read.
TEST(AnnotTool, DISABLED_EveryKindIsListedWithItsEntries)
{
    TempDir dir;
    std::string in = annotToolFixture(dir, "every_kind");
    if (in.empty())
        GTEST_SKIP() << "pikepdf or reportlab missing";
    std::string original = readFile(in), out;
    ASSERT_EQ(run({quarntoolPath(), "annots", in}, &out), 0) << out;
    std::vector<std::string> lines = splitText(out, '\n');
    const char* const subtypes[] = {"Text", "Text", "FreeText", "Line", "Square", "Circle", "Polygon", "PolyLine",
        "Ink", "Highlight", "Underline", "StrikeOut", "Squiggly", "Stamp", "Caret"};
    ASSERT_GE(lines.size(), std::size(subtypes)) << out;
    for (size_t i = 0; i < std::size(subtypes); i++) {
        const std::string& line = lines[i];
        EXPECT_NE(line.find(std::string("\"subtype\":\"") + subtypes[i] + "\""), std::string::npos) << line;
        EXPECT_NE(line.find("\"colour\":[1,0,0]"), std::string::npos) << line;
        EXPECT_NE(line.find("\"author\":\"tester\""), std::string::npos) << line;
    }
    // The hostile icon name draws the standard note; CA 0 as an integer reads 0.
    EXPECT_EQ(lines[1].find("\"objects\":0}"), std::string::npos) << lines[1];
    EXPECT_NE(lines[4].find("\"opacity\":0,"), std::string::npos) << lines[4];
    EXPECT_EQ(readFile(in), original);
}

} // namespace
