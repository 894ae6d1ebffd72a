// Bulleted lists: the level styles (first levels, a galley's own styles and
// the fallback to the whole array, duplicates and order), setting and
// clearing a paragraph's list with its generated bullet and tab, the refresh
// of markers and the undo of a level, and the recognition of bullets in text
// read from a page (U+2022, a dingbat before text of another font, two
// bulleted lines in a row).
#include "test_content_support.h"
#include "test_filter_support.h"
#include "test_tline_support.h"

#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipselect.h"
#include "ipsettings.h"
#include "ipstyle.h"
#include "iptext.h"
#include "iptlgalley.h"
#include "iptline.h"
#include "iptllist.h"
#include "iptlstyle.h"
#include "iptltab.h"
#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace contenttest;

// F1 Helvetica in WinAnsi (\225 is the bullet), F2 ZapfDingbats.
const char* const kListFonts = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica"
                               " /Encoding /WinAnsiEncoding >>"
                               " /F2 << /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >> >> >>";

class ListTest : public ContentTest
{
protected:
    void SetUp() override
    {
        ContentTest::SetUp();
        bullets = ipGetDoBullets();
        ipSetDoBullets(1);
    }
    void TearDown() override
    {
        ipSetDoBullets(bullets);
        ContentTest::TearDown();
    }

    // The page's text objects exploded into lines by baseline, in a galley
    // whose left edge is x 72; '#' is a paragraph mark with its own
    // dictionary.
    TLine* build(const std::string& content, int galleyId = 0)
    {
        page = read(content, kListFonts);
        EXPECT_NE(page, nullptr);
        if (!page)
            return nullptr;
        std::vector<IPVis*> objects;
        for (IPVis* v = ipPageGetFirstVis(page); v; v = ipVisGetNextInTree(v))
            if (v->kind == IP_VIS_TEXT)
                objects.push_back(v);
        TLine *first = nullptr, *line = nullptr;
        float y = 0;
        for (IPVis* v : objects) {
            int count = 0;
            IPVisText** runs = ipTextExplode(page->arena, v, &count);
            EXPECT_EQ(ipPageReplaceVisObjList(page, v, reinterpret_cast<IPVis* const*>(runs), count), 0);
            for (int i = 0; i < count; i++) {
                IPVisText* t = runs[i];
                if (!line || std::fabs(t->textMatrix.f - y) > 0.5f) {
                    TLine* next = ipTLCreate(page);
                    ipTLLink(line, next);
                    line = next;
                    first = first ? first : line;
                    y = t->textMatrix.f;
                    line->origin = {t->textMatrix.e, y};
                    line->baseline = y;
                    line->startX = 72;
                    line->endX = 500;
                    line->fontSize = 10;
                }
                CharRecord& r = t->chars->records()[0];
                if (r.unicode == '#') {
                    t->font = ipDocGetMarkerFont(page->doc);
                    t->textFlags |= IP_TEXT_MARKER;
                    r.unicode = r.code = 10;
                    t->markerChar = 10;
                    ipObjSetDict(ipDictCreate(page->doc), &t->props);
                }
                ipTLAppendChar(line, t);
            }
            std::free(runs);
        }
        for (TLine* l = first; l; l = l->next)
            ipTLComputeBBox(l);
        OLKRect box = {720, 72, y - 20, 500};
        EXPECT_NE(ipTLGalleyCreate(first, &box, galleyId), nullptr) << olkGetErrorMessage();
        return first;
    }
    IPDict* style(int i) { return ipObjGetDictResolved(document, ipArrayGet(ipStyleGetKindArray(document, "Bullet"), i)); }
    // The line's characters: list markers as '*' (bullet) and '>' (tab),
    // other marks as '#', '^' and '|'.
    static std::string text(TLine* line)
    {
        std::string s;
        for (int i = 0; i < line->numChars; i++) {
            int u = ipTLGetUnichar(line, i);
            if (ipTLCharIsListMarker(line, i))
                s += ipTLCharIsMarker(line, i) ? '>' : '*';
            else if (ipTLCharIsParaMark(line, i))
                s += '#';
            else if (ipTLCharIsBreak(line, i))
                s += '^';
            else if (ipTLCharIsMarker(line, i))
                s += '|';
            else
                s += u < 128 ? static_cast<char>(u) : '?';
        }
        return s;
    }
    static int listInt(TLine* line, const char* key) { return ipStyleGetInt(ipTLGetParaAttribs(line), key); }

    int bullets = 0;
    IPPage* page = nullptr;
};

TEST_F(ListTest, LevelsStepInFromTheLastStyle)
{
    ASSERT_NE(build("BT /F1 10 Tf 100 700 Td (a#) Tj ET"), nullptr);
    struct Case {
        int level;
        float start, text, tabPos;
    } cases[] = {{1, 36, -18, 0}, {2, 54, -18, 54}, {3, 72, -18, 72}};
    for (const Case& c : cases) {
        IPDict* s = ipDocGetListStyle(document, c.level, 0);
        ASSERT_NE(s, nullptr) << "level " << c.level << ": " << olkGetErrorMessage();
        EXPECT_FLOAT_EQ(ipStyleGetReal(s, "StartIndent"), c.start) << "level " << c.level;
        EXPECT_FLOAT_EQ(ipStyleGetReal(s, "TextIndent"), c.text) << "level " << c.level;
        EXPECT_FLOAT_EQ(ipStyleGetReal(s, "TabPos"), c.tabPos) << "level " << c.level;
        EXPECT_EQ(ipStyleGetInt(s, "Char"), 0x2022) << "level " << c.level;
        EXPECT_NE(ipStyleGetFont(s), nullptr) << "level " << c.level;
    }
    EXPECT_EQ(ipDocGetListLevelCount(document), 3);
    EXPECT_NE(ipStyleGetNameValue(style(0), "Name"), ipStyleGetNameValue(style(1), "Name"));
    EXPECT_FLOAT_EQ(ipDocGetListIndentStep(document, 1, 3), 36);
    // Out of range: nothing made, a hostile level gives an error and no styles.
    EXPECT_EQ(ipDocGetListStyle(document, 0, 0), nullptr);
    EXPECT_EQ(ipDocGetListStyle(document, 1 << 30, 0), nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_RANGE);
    olkClearError();
    EXPECT_EQ(ipDocGetListLevelCount(document), 3);
}

TEST_F(ListTest, GalleyStylesFallBackToTheWholeArray)
{
    TLine* line = build("BT /F1 10 Tf 100 700 Td (a#) Tj ET", 5);
    ASSERT_NE(line, nullptr);
    ASSERT_NE(ipDocGetListStyle(document, 3, 0), nullptr);
    ipStyleSetInt(style(1), "GID", 5);
    EXPECT_EQ(ipDocGetListStyle(document, 1, 5), style(1));
    EXPECT_EQ(ipDocGetListStyle(document, 3, 5), style(2));
    EXPECT_EQ(ipDocGetListLevelCount(document), 3);
    EXPECT_EQ(ipDocGetListStyleLevel(document, style(1), line), 1);
    EXPECT_EQ(ipDocGetListStyleLevel(document, style(2), line), 3);
    EXPECT_EQ(ipDocGetListStyleLevel(document, nullptr, line), 1);
    EXPECT_EQ(ipDocGetListStyleLevel(document, ipDictCreate(document), line), 0);
    EXPECT_EQ(ipDocGetListStyleLevel(nullptr, style(0), line), 0);
}

TEST_F(ListTest, DuplicatesGoAndStylesSortByIndent)
{
    ASSERT_NE(build("BT /F1 10 Tf 100 700 Td (a#) Tj ET"), nullptr);
    ASSERT_NE(ipDocGetListStyle(document, 2, 0), nullptr);
    // A third style equal to the second, then the first moved to the end.
    IPDict* copy = ipStyleCreate(document, "Bullet");
    IPObj name = *ipStyleGet(copy, "Name");
    ipDictCopyEntries(copy, style(1));
    ipStyleSetObj(copy, "Name", &name);
    ASSERT_EQ(ipStyleAddToKind("Bullet", copy), 0);
    IPArray* styles = ipStyleGetKindArray(document, "Bullet");
    IPObj firstStyle = *ipArrayGet(styles, 0);
    ipArrayDelete(styles, 0);
    ipArrayAppend(styles, &firstStyle);
    ASSERT_EQ(ipDocDedupListStyles(document), 0);
    ASSERT_EQ(ipDocGetListLevelCount(document), 2);
    EXPECT_FLOAT_EQ(ipStyleGetReal(style(0), "StartIndent"), 54);
    ASSERT_EQ(ipDocSortListStyles(document), 0);
    EXPECT_FLOAT_EQ(ipStyleGetReal(style(0), "StartIndent"), 36);
    EXPECT_FLOAT_EQ(ipStyleGetReal(style(1), "StartIndent"), 54);
}

// Setting a list on a paragraph: what the line starts with afterwards.
TEST_F(ListTest, SettingAListMakesOneBulletAndOneTab)
{
    struct Case {
        const char* name;
        const char* content;
        const char* after;
    } cases[] = {
        {"plain text", "BT /F1 10 Tf 100 700 Td (Item#) Tj ET", "*>Item#"},
        {"leading spaces", "BT /F1 10 Tf 100 700 Td (  Item#) Tj ET", "*>Item#"},
        {"literal bullet and two spaces", "BT /F1 10 Tf 100 700 Td (\\225  Item#) Tj ET", "*>Item#"},
        {"bullet in another face", "BT /F2 10 Tf 100 700 Td (l) Tj /F1 10 Tf ( Item#) Tj ET", "*>? Item#"},
    };
    for (const Case& c : cases) {
        TLine* line = build(c.content);
        ASSERT_NE(line, nullptr) << c.name;
        EXPECT_EQ(ipTLParaSetList(line, ipTLGetParaAttribs(line), 2, 1), 1) << c.name << ": " << olkGetErrorMessage();
        EXPECT_EQ(text(line), c.after) << c.name;
        EXPECT_EQ(ipTLGetUnichar(line, 0), 0x2022) << c.name;
        EXPECT_EQ(listInt(line, "ListType"), 2) << c.name;
        EXPECT_EQ(listInt(line, "ListLevel"), 1) << c.name;
        EXPECT_FLOAT_EQ(ipTLGetParaReal(line, "StartIndent"), 36) << c.name;
        EXPECT_FLOAT_EQ(ipTLTabGetPos(ipTLTabFindBullet(ipTLGetParaAttribs(line))), 36) << c.name;
        // The same level again changes nothing; applying keeps one pair.
        EXPECT_EQ(ipTLParaSetList(line, ipTLGetParaAttribs(line), 2, 1), 0) << c.name;
        EXPECT_EQ(ipTLParaApplyList(line, ipTLGetParaAttribs(line)), 0) << c.name;
        EXPECT_EQ(text(line), c.after) << c.name;
    }
}

TEST_F(ListTest, LevelZeroClearsAndTheRefreshRemovesTheMarkers)
{
    TLine* line = build("BT /F1 10 Tf 100 700 Td (Item#) Tj ET");
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(ipTLParaSetList(line, ipTLGetParaAttribs(line), 2, 2), 1) << olkGetErrorMessage();
    EXPECT_FLOAT_EQ(ipTLGetParaReal(line, "StartIndent"), 54);
    EXPECT_FLOAT_EQ(ipTLTabGetPos(ipTLTabFindBullet(ipTLGetParaAttribs(line))), 54);
    line->changed = 0;
    ASSERT_EQ(ipTLParaSetList(line, ipTLGetParaAttribs(line), 2, 0), 1);
    for (const char* key : {"ListType", "ListLevel"})
        EXPECT_EQ(listInt(line, key), 0) << key;
    for (const char* key : {"StartIndent", "TextIndent"})
        EXPECT_FLOAT_EQ(ipTLGetParaReal(line, key), 0) << key;
    EXPECT_EQ(ipTLTabFindBullet(ipTLGetParaAttribs(line)), nullptr);
    EXPECT_EQ(text(line), "*>Item#");
    ASSERT_EQ(ipTLChainRefreshLists(line), 0);
    EXPECT_EQ(text(line), "Item#");
    // Bullet handling off: refused with 26.
    ipSetDoBullets(0);
    EXPECT_EQ(ipTLParaSetList(line, ipTLGetParaAttribs(line), 2, 1), 0);
    EXPECT_EQ(olkGetError(), OLK_E_NOT_AVAILABLE);
    EXPECT_STREQ(olkGetErrorMessage(), "Enable 'Do Bullets' to use bullets");
    olkClearError();
}

TEST_F(ListTest, UndoPutsTheLevelBack)
{
    TLine* line = build("BT /F1 10 Tf 100 700 Td (Item#) Tj ET");
    ASSERT_NE(line, nullptr);
    IPSelect* sel = ipDocGetSelection(document);
    ASSERT_EQ(ipSelectUndoBegin(sel, "List"), 0);
    ASSERT_EQ(ipTLParaSetList(line, ipTLGetParaAttribs(line), 2, 2), 1) << olkGetErrorMessage();
    ASSERT_EQ(ipSelectUndoEnd(sel), 0);
    IPUndoInfo* info = ipSelectUndo(sel);
    ASSERT_NE(info, nullptr) << olkGetErrorMessage();
    ipSelectUndoInfoFree(info);
    EXPECT_EQ(listInt(line, "ListType"), 0);
    EXPECT_EQ(listInt(line, "ListLevel"), 0);
    EXPECT_FLOAT_EQ(ipTLGetParaReal(line, "StartIndent"), 0);
    EXPECT_EQ(ipTLTabFindBullet(ipTLGetParaAttribs(line)), nullptr);
    // The markers go at the next refresh.
    ASSERT_EQ(ipTLChainRefreshLists(line), 0);
    EXPECT_EQ(text(line), "Item#");
    ipSelectUndoClear(sel);
}

// Recognition over a chain read from a page: the line texts afterwards and
// the list level of each line's paragraph.
TEST_F(ListTest, DetectionFindsBullets)
{
    struct Case {
        const char* name;
        const char* content;
        std::vector<std::string> lines;
        std::vector<int> levels;
    } cases[] = {
        {"U+2022 then two spaces", "BT /F1 10 Tf 100 700 Td (\\225) Tj 18 0 Td (Item one#) Tj ET", {"*>Item one#"},
            {1}},
        {"dingbat then the same face", "BT /F2 10 Tf 100 700 Td (ll) Tj /F1 10 Tf (#) Tj ET", {"??#"}, {0}},
        {"dingbat then another face", "BT /F2 10 Tf 100 700 Td (l) Tj /F1 10 Tf 18 0 Td (Item#) Tj ET",
            {"*>Item#"}, {1}},
        {"two bulleted lines", "BT /F1 10 Tf 100 700 Td (\\225) Tj 18 0 Td (One) Tj -18 -20 Td (\\225) Tj"
                               " 18 0 Td (Two#) Tj ET",
            {"*>One#", "*>Two#"}, {1, 1}},
        {"plain text", "BT /F1 10 Tf 100 700 Td (Item#) Tj ET", {"Item#"}, {0}},
    };
    for (const Case& c : cases) {
        TLine* first = build(c.content);
        ASSERT_NE(first, nullptr) << c.name;
        int expected = 0;
        for (int level : c.levels)
            expected += level > 0;
        EXPECT_EQ(ipTLDetectLists(first), expected) << c.name;
        first = ipTLGetFirst(first);
        std::vector<std::string> texts;
        std::vector<int> levels;
        for (TLine* l = first; l; l = l->next) {
            if (l->numChars == 0)
                continue; // the empty line layout may leave at the end
            texts.push_back(text(l));
            levels.push_back(listInt(l, "ListLevel"));
            if (listInt(l, "ListLevel") > 0) {
                EXPECT_FLOAT_EQ(ipTLGetParaReal(l, "EndIndent"), -1) << c.name;
                EXPECT_EQ(listInt(l, "ListType"), 2) << c.name;
            }
        }
        EXPECT_EQ(texts, c.lines) << c.name;
        EXPECT_EQ(levels, c.levels) << c.name;
        if (expected) {
            // The detected style: text at x 118 in a galley fitted to its
            // lines from x 100, a hang of 18.
            IPDict* s = ipDocGetListStyle(document, 1, 0);
            EXPECT_FLOAT_EQ(ipStyleGetReal(s, "StartIndent"), 18) << c.name;
            EXPECT_FLOAT_EQ(ipStyleGetReal(s, "TextIndent"), -18) << c.name;
            EXPECT_EQ(ipStyleGetInt(s, "TabPos"), 18) << c.name;
            EXPECT_EQ(ipDocGetListLevelCount(document), 1) << c.name;
        }
    }
}

// A detected bullet is kept as drawn: the bullet made in its place takes its
// colour, not that of the text after it.
TEST_F(ListTest, DetectedBulletKeepsItsLook)
{
    TLine* first = build("BT /F1 10 Tf 1 0 0 rg 100 700 Td (\\225) Tj 0 g 18 0 Td (Item#) Tj ET");
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(ipTLDetectLists(first), 1);
    first = ipTLGetFirst(first);
    ASSERT_EQ(text(first), "*>Item#");
    ASSERT_NE(ipStyleGet(style(0), "AP"), nullptr);
    const IPColour& bullet = first->chars[0]->fillColour;
    const IPColour& item = first->chars[2]->fillColour;
    ASSERT_EQ(bullet.count, 3);
    EXPECT_FLOAT_EQ(bullet.components[0], 1);
    EXPECT_FLOAT_EQ(bullet.components[1], 0);
    EXPECT_FLOAT_EQ(item.components[0], 0);
}

} // namespace

// ---------------------------------------------------------------------------
// Through quarntool edit: a two-level bulleted list made editable with bullet
// handling on, then saved untouched in its text.

namespace listtool {

using filtertest::quarntoolPath;

struct ToolLine {
    std::string position; // <g>:<k>
    std::string text;
};

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The page's text by pdftotext -layout, line for line, blank lines left out.
// Spaces are left out too: how far the text after a bullet's tab stands
// depends on the tab layout, not on the list.
std::vector<std::string> layoutText(const std::string& pdf)
{
    std::string out;
    EXPECT_EQ(quarntest::run({"pdftotext", "-layout", pdf, "-"}, &out), 0) << pdf;
    std::vector<std::string> lines;
    for (std::string line : splitLines(out)) {
        std::string collapsed;
        for (char c : line)
            if (c != ' ' && c != '\f')
                collapsed += c;
        if (!collapsed.empty())
            lines.push_back(collapsed);
    }
    return lines;
}

// The list answers on one input: five items, levels 1 1 2 2 1, each line
// starting with the bullet and a tab, level 2 set in 18 from level 1, and the
// saved page reading as the input.
void checkList(const quarntest::TempDir& dir, const std::string& input, const std::string& name, bool compareSaved)
{
    SCOPED_TRACE(name);
    const std::string open = "do-bullets on\npage 0\neditable\n";
    std::string out;
    ASSERT_EQ(filtertest::runEditScript(dir, open + "galleys", input, &out), 0) << out;
    std::string listing = open;
    for (const std::string& line : splitLines(out))
        if (line.rfind("galley ", 0) == 0)
            listing += "tlines " + line.substr(7, line.find(' ', 7) - 7) + "\n";
    // The lines of a file that hold letters: "<galley>:<index>" and the text.
    auto listItems = [&](const std::string& file) {
        std::vector<ToolLine> found;
        EXPECT_EQ(filtertest::runEditScript(dir, listing, file, &out), 0) << out;
        for (const std::string& line : splitLines(out)) {
            std::vector<std::string> fields;
            size_t at = 0;
            for (int i = 0; i < 3; i++) {
                size_t tab = line.find('\t', at);
                if (tab == std::string::npos)
                    break;
                fields.push_back(line.substr(at, tab - at));
                at = tab + 1;
            }
            if (fields.size() == 3 && line.find_first_of("abcdefghijklmnopqrstuvwxyz", at) != std::string::npos)
                found.push_back({fields[0] + ":" + fields[1], line.substr(at)});
        }
        return found;
    };
    std::vector<ToolLine> items = listItems(input);
    ASSERT_EQ(items.size(), 5u) << out;
    std::string script = open;
    for (const ToolLine& item : items) {
        EXPECT_EQ(item.text.rfind("\u2022\\t", 0), 0u) << item.text;
        script += "para " + item.position + "\n";
    }
    script += "touch";
    ASSERT_EQ(filtertest::runEditScript(dir, script, input, &out, nullptr, {"--out", dir.file(name + "-out.pdf")}), 0)
        << out;
    std::vector<int> levels;
    std::vector<float> starts;
    for (const std::string& line : splitLines(out)) {
        if (line.rfind("para ", 0) != 0)
            continue;
        auto value = [&](const std::string& key) {
            size_t at = line.find(" " + key + "=");
            return at == std::string::npos ? std::string() : line.substr(at + key.size() + 2, line.find(' ', at + 1) - at - key.size() - 2);
        };
        EXPECT_EQ(value("ListType"), "2") << line;
        levels.push_back(std::atoi(value("ListLevel").c_str()));
        starts.push_back(static_cast<float>(std::atof(value("StartIndent").c_str())));
    }
    ASSERT_EQ(levels, (std::vector<int> {1, 1, 2, 2, 1})) << out;
    EXPECT_NEAR(starts[2] - starts[0], 18, 1) << out;
    EXPECT_NEAR(starts[3], starts[2], 0.5) << out;
    EXPECT_NEAR(starts[4], starts[0], 0.5) << out;
    if (compareSaved) {
        EXPECT_EQ(layoutText(dir.file(name + "-out.pdf")), layoutText(input));
    }
    // Reopened, every item reads as it did: the list's own tab is built again
    // and takes no letter of the item with it.
    std::vector<ToolLine> reread = listItems(dir.file(name + "-out.pdf"));
    ASSERT_EQ(reread.size(), items.size());
    for (size_t i = 0; i < items.size(); i++)
        EXPECT_EQ(reread[i].text, items[i].text) << "item " << i;
}

} // namespace listtool

TEST(ListToolTest, ReportlabListBecomesAListAndSavesAsItWas)
{
    QUARN_NEED_PROGRAM(listtool::quarntoolPath());
    QUARN_NEED_ORACLE(quarntest::havePythonModule("reportlab"), "python3-reportlab");
    QUARN_NEED_PROGRAM("pdftotext");
    quarntest::TempDir dir;
    std::string out;
    ASSERT_EQ(quarntest::run({"/usr/bin/python3", quarntest::testScript("list_fixtures.py"), dir.path()}, &out), 0)
        << out;
    listtool::checkList(dir, dir.file("lists.pdf"), "lists", true);
}

TEST(ListToolTest, LibreOfficeListBecomesAListAndSavesAsItWas)
{
    QUARN_NEED_PROGRAM(listtool::quarntoolPath());
    QUARN_NEED_ORACLE(quarntest::havePythonModule("reportlab"), "python3-reportlab");
    QUARN_NEED_PROGRAM("pdftotext");
    if (!quarntest::haveProgram("soffice"))
        GTEST_SKIP() << "soffice is not installed";
    quarntest::TempDir dir;
    std::string out;
    ASSERT_EQ(quarntest::run({"/usr/bin/python3", quarntest::testScript("list_fixtures.py"), dir.path(),
                  "soffice"},
                  &out),
        0)
        << out;
    if (out.find("lists_lo.pdf") == std::string::npos)
        GTEST_SKIP() << "soffice made no PDF: " << out;
    // The converter draws the bullet as code 1 of its subset font: re-made
    // from that code, it must be written back as a glyph, not a line marker.
    listtool::checkList(dir, dir.file("lists_lo.pdf"), "lists_lo", true);
}
