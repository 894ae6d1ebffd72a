// quarntool's annotation lines: links added by edit and saved, and the annots
// listing of a fixture with one annotation of every item kind (hostile
// entries included). The inputs stay byte for byte as they were.
#include "test_filter_support.h"

using namespace filtertest;

namespace {

// The non-empty lines of a text.
std::vector<std::string> annotToolLines(const std::string& text)
{
    std::vector<std::string> out;
    for (const std::string& line : splitText(text, '\n'))
        if (!line.empty())
            out.push_back(line);
    return out;
}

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

TEST(AnnotTool, EveryKindIsListedWithItsEntries)
{
    TempDir dir;
    std::string in = annotToolFixture(dir, "every_kind");
    if (in.empty())
        GTEST_SKIP() << "pikepdf or reportlab missing";
    std::string original = readFile(in), out;
    ASSERT_EQ(run({quarntoolPath(), "annots", in}, &out), 0) << out;
    std::vector<std::string> lines = annotToolLines(out);
    // PolyLine is not an item kind: it is left out.
    const char* const subtypes[] = {"Text", "Text", "FreeText", "Line", "Square", "Circle", "Polygon", "Ink",
        "Highlight", "Underline", "StrikeOut", "Squiggly", "Stamp", "Caret"};
    ASSERT_EQ(lines.size(), std::size(subtypes)) << out;
    for (size_t i = 0; i < std::size(subtypes); i++) {
        const std::string& line = lines[i];
        EXPECT_NE(line.find(std::string("\"subtype\":\"") + subtypes[i] + "\""), std::string::npos) << line;
        EXPECT_NE(line.find("\"colour\":[1,0,0]"), std::string::npos) << line;
        EXPECT_NE(line.find("\"author\":\"tester\""), std::string::npos) << line;
        EXPECT_EQ(line.find("\"objects\":0}"), std::string::npos) << "every item has a drawing: " << line;
    }
    // CA 0 as an integer reads 0; icons are a note's or a stamp's only.
    EXPECT_NE(lines[4].find("\"opacity\":0,"), std::string::npos) << lines[4];
    EXPECT_NE(lines[0].find("\"icon\":\"Comment\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[3].find("\"icon\":\"\""), std::string::npos) << lines[3];
    EXPECT_NE(lines[12].find("\"icon\":\"Approved\""), std::string::npos) << lines[12];
    EXPECT_EQ(readFile(in), original);
}

// The edit lines on the items of the every-kind fixture, saved: each change
// is in the dictionary as pikepdf reads it, and qpdf --check passes.
TEST(AnnotTool, EditLinesChangeTheDictionaries)
{
    TempDir dir;
    std::string in = annotToolFixture(dir, "every_kind");
    if (in.empty())
        GTEST_SKIP() << "pikepdf or reportlab missing";
    std::string original = readFile(in), saved = dir.file("edited.pdf"), out, errors;
    // Item numbers: 0 the Comment note, 3 Line, 4 Square, 5 Circle,
    // 6 Polygon, 7 Ink, 12 Stamp, 13 Caret.
    ASSERT_EQ(runEditScript(dir,
                  scriptLines("page 0;annot 3;annot-move 10 5;annot 4;annot-rect 320 700 200 580;"
                              "annot 0;annot-icon Key;annot 5;annot-text author=Ann contents=Hi subject=Sub;"
                              "annot 6;annot-opacity 0.5;annot 7;annot-width 3;"
                              "annot 13;annot-delete;annot 12;annot-delete;annot-restore"),
                  in, &out, &errors, {"--out", saved}),
        0)
        << errors;
    std::string report;
    EXPECT_EQ(run({"/usr/bin/qpdf", "--check", saved}, &report, "/dev/null", true), 0) << report;
    const char* check = R"(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
def nums(v):
    return ' '.join('%g' % float(x) for x in v)
for a in pdf.pages[0].Annots:
    st = str(a.Subtype)[1:]
    if st == 'Line':
        print(st, nums(a.Rect), 'L', nums(a.L))
    elif st == 'Square':
        print(st, nums(a.Rect))
    elif st == 'Text' and str(a.get('/Name')) == '/Key':
        print(st, nums(a.Rect), 'AP' if '/AP' in a else 'noAP')
    elif st == 'Circle':
        print(st, str(a.T), str(a.Contents), str(a.Subj))
    elif st == 'Polygon':
        print(st, 'CA', '%g' % float(a.CA))
    elif st == 'Ink':
        print(st, 'W', '%g' % float(a.BS.W))
    elif st in ('Stamp', 'Caret'):
        print(st)
)";
    std::string listed;
    ASSERT_EQ(quarntest::python(check, {saved}, &listed), 0) << listed;
    EXPECT_EQ(listed,
        "Text 20 747 45 760 noAP\n"   // the Key icon, 25 x 13 from the top-left corner
        "Line 30 605 210 695 L 30 605 210 695\n" // moved with its end points
        "Square 200 580 320 700\n"    // corners given in either order
        "Circle Ann Hi Sub\n"
        "Polygon CA 0.5\n"
        "Ink W 3\n"
        "Stamp\n") // restored at the end of Annots; the Caret deleted
        << listed;
    EXPECT_EQ(readFile(in), original);
}

// Every item recoloured blue and saved: the file passes qpdf --check, poppler
// draws blue inside each changed rectangle (a note with a standard icon loses
// its appearance and is drawn by the viewer, so it is left out), the Line's L
// is four numbers and the free text's DS names the new colour.
TEST(AnnotTool, RecolouredItemsSaveAndDrawInTheNewColour)
{
    TempDir dir;
    std::string in = annotToolFixture(dir, "every_kind");
    if (in.empty())
        GTEST_SKIP() << "pikepdf or reportlab missing";
    if (!quarntest::haveOracle("/usr/bin/pdftoppm") || !quarntest::haveOracle("/usr/bin/qpdf"))
        GTEST_SKIP() << "pdftoppm or qpdf missing";
    std::string original = readFile(in), saved = dir.file("blue.pdf"), out, errors;
    std::string script = "page 0";
    for (int i = 0; i < 14; i++)
        script += ";annot " + std::to_string(i) + ";annot-colour rgb:0,0,1";
    ASSERT_EQ(runEditScript(dir, scriptLines(script), in, &out, &errors, {"--out", saved}), 0) << errors;
    std::string report;
    EXPECT_EQ(run({"/usr/bin/qpdf", "--check", saved}, &report, "/dev/null", true), 0) << report;
    const char* check = R"(
import sys, subprocess, pikepdf
path, folder = sys.argv[1], sys.argv[2]
subprocess.run(['/usr/bin/pdftoppm', '-r', '72', '-f', '1', '-l', '1', path, folder + '/pp'], check=True)
import glob
data = open(glob.glob(folder + '/pp*.ppm')[0], 'rb').read()
parts = data.split(b'\n', 3)
w, h = map(int, parts[1].split())
pixels = parts[3]
pdf = pikepdf.open(path)
for a in pdf.pages[0].Annots:
    st = str(a.Subtype)
    if st in ('/Popup', '/Link', '/Widget', '/PolyLine'):
        continue
    r = [float(v) for v in a.Rect]
    l, b, rt, t = min(r[0], r[2]), min(r[1], r[3]), max(r[0], r[2]), max(r[1], r[3])
    blue = 0
    for y in range(int(h - t), int(h - b)):
        for x in range(int(l), int(rt)):
            if 0 <= x < w and 0 <= y < h:
                p = pixels[(y * w + x) * 3:(y * w + x) * 3 + 3]
                if p[2] > 150 and p[0] < 110 and p[1] < 110:
                    blue += 1
    standard = st == '/Text' and str(a.get('/Name', '/Note')) in ('/Note', '/Comment', '/Help', '/Insert', '/Key', '/NewParagraph', '/Paragraph')
    extra = ''
    if st == '/Line':
        extra = ' L=%d' % len(a.L)
    if st == '/FreeText':
        extra = ' DS=' + str(a.get('/DS', ''))
    print(st[1:], 'standard' if standard else ('blue' if blue else 'NOBLUE'), ('AP' if '/AP' in a else 'noAP') + extra)
)";
    std::string listed;
    ASSERT_EQ(quarntest::python(check, {saved, dir.path()}, &listed), 0) << listed;
    std::vector<std::string> lines = annotToolLines(listed);
    ASSERT_EQ(lines.size(), 14u) << listed;
    EXPECT_EQ(lines[0], "Text standard noAP") << "a standard-icon note loses its appearance";
    for (size_t i = 1; i < lines.size(); i++)
        EXPECT_NE(lines[i].find(" blue AP"), std::string::npos) << lines[i];
    EXPECT_NE(listed.find("Line blue AP L=4"), std::string::npos) << listed;
    EXPECT_NE(listed.find("color:#0000FF"), std::string::npos) << listed;
    EXPECT_EQ(readFile(in), original);
}

// Free text shows its text in other viewers: one added by edit (black unless
// a colour is given) and two read from a file without an appearance stream,
// with and without DA. Each is listed, drawn by us, and saved with a normal
// appearance that poppler and MuPDF draw in its colour inside its Rect and
// that pdftotext reads.
TEST(AnnotTool, FreeTextIsDrawnFromItsTextInEveryViewer)
{
    TempDir dir;
    if (!quarntest::havePythonModule("pikepdf"))
        GTEST_SKIP() << "pikepdf missing";
    for (const char* oracle : {"/usr/bin/pdftoppm", "/usr/bin/pdftotext", "/usr/bin/mutool"})
        if (!quarntest::haveOracle(oracle))
            GTEST_SKIP() << oracle << " missing";
    std::string in = dir.file("plain.pdf"), saved = dir.file("saved.pdf"), out, errors;
    const char* make = R"(
import sys, pikepdf
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(300, 400))
def free(rect, text, **more):
    return pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.FreeText,
        Rect=rect, Contents=pikepdf.String(text), **more))
pdf.pages[0].obj.Annots = pikepdf.Array([free([20, 300, 280, 360], 'Blue', DA=pikepdf.String('/Helv 14 Tf 0 0 1 rg')),
    free([20, 220, 280, 280], 'Plain')])
pdf.save(sys.argv[1])
)";
    ASSERT_EQ(quarntest::python(make, {in}, &out), 0) << out;
    ASSERT_EQ(runEditScript(dir,
                  scriptLines("page 0;annot-add freetext 20 140 280 200 contents=Hello;"
                              "annot-add freetext 20 60 280 120 colour=rgb:1,0,0 contents=Red"),
                  in, &out, &errors, {"--out", saved}),
        0)
        << errors;
    std::string listing;
    ASSERT_EQ(run({quarntoolPath(), "annots", saved}, &listing), 0) << listing;
    for (const char* text : {"\"Blue\"", "\"Plain\"", "\"Hello\"", "\"Red\""})
        EXPECT_NE(listing.find(text), std::string::npos) << text << " missing from\n" << listing;
    // Our own drawing of the page read back shows ink in each rectangle.
    std::string prefix = dir.file("ours");
    ASSERT_EQ(run({quarntoolPath(), "render", saved, "0", prefix, "--dpi", "72", "--format", "ppm"}, &out), 0) << out;
    const char* check = R"(
import sys, subprocess, glob, pikepdf
path, folder, ours = sys.argv[1], sys.argv[2], sys.argv[3]
subprocess.run(['/usr/bin/pdftoppm', '-r', '72', path, folder + '/pp'], check=True, stderr=subprocess.DEVNULL)
subprocess.run(['/usr/bin/mutool', 'draw', '-q', '-r', '72', '-o', folder + '/mu.ppm', path], check=True,
    stderr=subprocess.DEVNULL)
def ppm(name):
    data = open(name, 'rb').read()
    parts = data.split(b'\n', 3)
    w, h = map(int, parts[1].split())
    return w, h, parts[3]
def ink(image, r):
    w, h, px = image
    kinds = set()
    for y in range(int(h - r[3]), int(h - r[1])):
        for x in range(int(r[0]), int(r[2])):
            p = px[(y * w + x) * 3:(y * w + x) * 3 + 3]
            if max(p) < 90:
                kinds.add('black')
            elif p[2] > 150 and p[0] < 90 and p[1] < 90:
                kinds.add('blue')
            elif p[0] > 150 and p[1] < 90 and p[2] < 90:
                kinds.add('red')
    return '+'.join(sorted(kinds)) or 'none'
images = [ppm(glob.glob(folder + '/pp*.ppm')[0]), ppm(folder + '/mu.ppm'), ppm(glob.glob(ours + '*.ppm')[0])]
pdf = pikepdf.open(path)
for a in pdf.pages[0].Annots:
    if a.Subtype != '/FreeText':
        continue
    r = [float(v) for v in a.Rect]
    n = a.AP.N if '/AP' in a else None
    print(str(a.Contents), 'stream' if isinstance(n, pikepdf.Stream) and n.read_bytes() else 'no-appearance',
        ' '.join(ink(i, r) for i in images))
print(subprocess.run(['/usr/bin/pdftotext', path, '-'], capture_output=True, text=True).stdout.split())
)";
    std::string seen;
    ASSERT_EQ(quarntest::python(check, {saved, dir.path(), prefix}, &seen), 0) << seen;
    // poppler, MuPDF and our renderer, in that order.
    EXPECT_EQ(seen, "Blue stream blue blue blue\n"
                    "Plain stream black black black\n"
                    "Hello stream black black black\n"
                    "Red stream red red red\n"
                    "['Blue', 'Plain', 'Hello', 'Red']\n");
}

// A note, an "Approved" stamp and a highlight over a word, saved: three new
// annotations (the stamp and the highlight with normal appearances, the
// highlight's form blended Multiply), the same rectangles when read again,
// and the page drawn with the stamp and a tint over the word.
TEST(AnnotTool, NoteStampAndHighlightAreSavedAndDrawn)
{
    TempDir dir;
    std::string in = annotToolFixture(dir, "word_page");
    if (in.empty())
        GTEST_SKIP() << "pikepdf or reportlab missing";
    std::string original = readFile(in), saved = dir.file("marked.pdf"), out, errors;
    ASSERT_EQ(runEditScript(dir,
                  scriptLines("page 0;annot-add note 400 700 420 720 contents=Look author=me;"
                              "annot-add stamp 300 400 480 460 stamp=Approved;"
                              "annot-add highlight 100 595 194 618 quads=100,618,194,618,100,595,194,595;annots"),
                  in, &out, &errors, {"--out", saved}),
        0)
        << errors;
    std::vector<std::string> lines = annotToolLines(out);
    // Three "annot <index>" lines, then the listing, the newest first.
    ASSERT_EQ(lines.size(), 6u) << out;
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(lines[i], "annot 0");
    std::string listing = lines[3] + "\n" + lines[4] + "\n" + lines[5] + "\n", reread;
    ASSERT_EQ(run({quarntoolPath(), "annots", saved}, &reread), 0) << reread;
    // Read back in Annots order: the note, the stamp, the highlight.
    auto rects = [](const std::string& text) {
        std::vector<std::vector<double>> all;
        for (const std::string& line : annotToolLines(text)) {
            size_t at = line.find("\"rect\":[");
            std::vector<double> r;
            if (at != std::string::npos) {
                std::string nums = line.substr(at + 8, line.find(']', at) - at - 8);
                for (const std::string& n : splitText(nums, ','))
                    r.push_back(std::atof(n.c_str()));
            }
            all.push_back(r);
        }
        return all;
    };
    std::vector<std::vector<double>> before = rects(listing), after = rects(reread);
    ASSERT_EQ(after.size(), 3u) << reread;
    for (size_t i = 0; i < 3; i++) {
        ASSERT_EQ(after[i].size(), 4u) << reread;
        ASSERT_EQ(before[2 - i].size(), 4u) << listing;
        for (int k = 0; k < 4; k++)
            EXPECT_NEAR(after[i][k], before[2 - i][k], 0.01) << reread;
    }
    const char* check = R"(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
# Multiply in the ExtGState of a form, or of a form it draws.
def multiply(form, depth=0):
    res = form.stream_dict.get('/Resources', pikepdf.Dictionary())
    states = res.get('/ExtGState', pikepdf.Dictionary())
    if any(str(states[k].get('/BM', '')) == '/Multiply' for k in states.keys()):
        return True
    forms = res.get('/XObject', pikepdf.Dictionary())
    return depth < 4 and any(isinstance(forms[k], pikepdf.Stream) and multiply(forms[k], depth + 1)
                             for k in forms.keys())
for a in pdf.pages[0].Annots:
    st = str(a.Subtype)
    if st == '/Popup':
        continue
    n = a.get('/AP', {}).get('/N') if '/AP' in a else None
    print(st, 'N' if isinstance(n, pikepdf.Stream) else '-', 'Multiply' if isinstance(n, pikepdf.Stream) and multiply(n) else '-')
)";
    std::string listed;
    ASSERT_EQ(quarntest::python(check, {saved}, &listed), 0) << listed;
    EXPECT_EQ(listed, "/Text - -\n/Stamp N -\n/Highlight N Multiply\n");
    // Drawn by quarntool: ink in the stamp's rectangle, the word tinted.
    std::string prefix = dir.path() + "/page", rendered;
    ASSERT_EQ(run({quarntoolPath(), "render", saved, "0", prefix, "--format", "ppm"}, &rendered), 0) << rendered;
    const char* pixels = R"(
import sys
data = open(sys.argv[1], 'rb').read()
parts = data.split(b'\n', 3)
w, h = map(int, parts[1].split())
px = parts[3]
def count(l, b, r, t, test):
    n = 0
    for y in range(h - t, h - b):
        for x in range(l, r):
            p = px[(y * w + x) * 3:(y * w + x) * 3 + 3]
            n += test(p)
    return n
ink = count(300, 400, 480, 460, lambda p: min(p) < 200)
tint = count(100, 595, 194, 618, lambda p: p[0] > 200 and p[1] > 200 and p[2] < 100)
print('stamp' if ink > 50 else 'nostamp', 'tint' if tint > 200 else 'notint')
)";
    std::string seen;
    ASSERT_EQ(quarntest::python(pixels, {prefix + "-0.ppm"}, &seen), 0) << seen;
    EXPECT_EQ(seen, "stamp tint\n");
    EXPECT_EQ(readFile(in), original);
}

// A stamp drawn from the shipped file and saved: the fonts of its appearance
// are fonts of the saved document, not object numbers of the stamp file.
TEST(AnnotTool, StampAppearanceFontsBelongToTheSavedFile)
{
    TempDir dir;
    std::string in = annotToolFixture(dir, "word_page");
    if (in.empty())
        GTEST_SKIP() << "pikepdf or reportlab missing";
    std::string saved = dir.file("stamp.pdf"), out, errors;
    ASSERT_EQ(runEditScript(dir, scriptLines("page 0;annot-add stamp 300 400 480 460 stamp=Approved"), in, &out,
                  &errors, {"--out", saved}),
        0)
        << errors;
    const char* check = R"(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
for a in pdf.pages[0].Annots:
    if a.Subtype == '/Stamp':
        fonts = a.AP.N.Resources.get('/Font', pikepdf.Dictionary())
        for k in fonts.keys():
            print(k, str(fonts[k].get('/Type', '')))
)";
    std::string listed;
    ASSERT_EQ(quarntest::python(check, {saved}, &listed), 0) << listed;
    EXPECT_FALSE(listed.empty());
    for (const std::string& line : annotToolLines(listed))
        EXPECT_NE(line.find(" /Font"), std::string::npos) << line;
}

} // namespace
