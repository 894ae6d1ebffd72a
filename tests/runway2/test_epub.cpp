// EPUB packages made from a working folder, read back by Python's zipfile
// and XML parser: the members and their order, the OPF's manifest, escaped
// title and own identifier, the working folder deleted and nothing outside
// it touched, links never followed, a package inside its own folder.
#include "analysis_test_support.h"

#include "global/files/file.h"
#include "global/files/range.h"
#include "global/srep/srep.h"
#include "global/text/istr.h"
#include "runway2/epub.h"
#include "runway2/olkdoc.h"
#include "runway2/runway.h"
#include "runway2/style.h"
#include "tests/common/oracles.h"

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Python's view of a book, one fact a line: the members in archive order with
// their method, then the OPF's title, creator, identifier and manifest items,
// and the NCX's dtb:uid.
const char* const kBookListing = R"(
import sys, zipfile, xml.etree.ElementTree as ET
z = zipfile.ZipFile(sys.argv[1])
for i in z.infolist():
    print('member', i.filename, i.compress_type)
print('mimetype', z.read('mimetype').decode())
opf = [n for n in z.namelist() if n.endswith('.opf')][0]
ns = {'o': 'http://www.idpf.org/2007/opf', 'dc': 'http://purl.org/dc/elements/1.1/'}
root = ET.fromstring(z.read(opf))
print('title', root.find('o:metadata/dc:title', ns).text)
print('creator', root.find('o:metadata/dc:creator', ns).text)
print('identifier', root.find('o:metadata/dc:identifier', ns).text)
for item in root.findall('o:manifest/o:item', ns):
    print('item', item.get('id'), item.get('href'), item.get('media-type'))
container = ET.fromstring(z.read('META-INF/container.xml'))
print('rootfile', container[0][0].get('full-path'))
ncx = [n for n in z.namelist() if n.endswith('.ncx')]
if ncx:
    t = z.read(ncx[0]).decode()
    print('ncxuid', t.split('name="dtb:uid" content="')[1].split('"')[0])
)";

// CLEAN_FILENAME as the conversion engine provides it; "book" here.
int cleanNameMatch(const IChar* name, void*)
{
    return name && istrcmpc(name, "CLEAN_FILENAME") == 0;
}

int cleanNameWrite(IChar** position, IChar* limit, void*)
{
    for (const char* c = "book"; *c; c++) {
        if (*position >= limit)
            return 1;
        *(*position)++ = static_cast<IChar>(*c);
    }
    return 0;
}

// UP: a macro whose text would climb out of a folder.
int upMatch(const IChar* name, void*)
{
    return name && istrcmpc(name, "UP") == 0;
}

int upWrite(IChar** position, IChar* limit, void*)
{
    for (const char* c = "../../up"; *c; c++) {
        if (*position >= limit)
            return 1;
        *(*position)++ = static_cast<IChar>(*c);
    }
    return 0;
}

class EpubPackage : public opentest::OpenTest
{
protected:
    void SetUp() override
    {
        OpenTest::SetUp();
        engine = runwayCreate(nullptr);
        ASSERT_NE(engine, nullptr);
        SrepTarget* target = srepCreateTarget(cleanNameMatch, cleanNameWrite, nullptr, nullptr);
        ASSERT_NE(target, nullptr);
        target->ownsData = 0;
        ASSERT_EQ(srepAddTarget(engine->srep, target), 0);
        SrepTarget* up = srepCreateTarget(upMatch, upWrite, nullptr, nullptr);
        ASSERT_NE(up, nullptr);
        up->ownsData = 0;
        ASSERT_EQ(srepAddTarget(engine->srep, up), 0);
        opentest::PdfFile pdf = opentest::basicPdf(1);
        pdf.object(2, "<< /Title ([draft] & <x>) /Author (Ann & \"Bo\") >>");
        IPDoc* ipDoc = openPath(write(pdf.build()));
        ASSERT_NE(ipDoc, nullptr);
        doc = olkDocCreateFromIPDoc(engine, ipDoc, 0);
        ASSERT_NE(doc, nullptr);
        style = olkStyleCreate(engine);
        ASSERT_NE(style, nullptr);
    }
    void TearDown() override
    {
        olkStyleFree(style);
        olkDocRelease(doc);
        runwayFree(engine);
        OpenTest::TearDown();
    }

    // A working folder with the content and NCX files the conversion writes.
    std::string fillFolder()
    {
        char path[1024];
        EXPECT_EQ(olkEpubMakeWorkingFolder(doc, style, u"[CLEAN_FILENAME]", path, sizeof path), 0)
            << olkGetErrorMessage();
        std::string folder = path;
        EXPECT_EQ(olkMakeDirs((folder + "/OPS/").c_str()), 0);
        quarntest::writeFile(folder + "/OPS/book.html", "<html/>");
        quarntest::writeFile(folder + "/OPS/book.ncx",
            "<ncx><head><meta name=\"dtb:uid\" content=\"placeholder\"/></head></ncx>");
        return folder;
    }

    int pack(const std::string& folder, const std::string& out)
    {
        IChar* outText = utf8toistrAlloc(out.c_str());
        IChar* folderText = utf8toistrAlloc(folder.c_str());
        OLKRange range {};
        olkRangeAddPart(&range, 0, OLK_RANGE_LAST_PAGE);
        olkClearError();
        int rc = olkEpubCreatePackage(
            doc, style, style->picStyle, outText, nullptr, folderText, 0, &range, 0, nullptr, nullptr, 1.0f);
        std::free(outText);
        std::free(folderText);
        return rc;
    }

    std::string listing(const std::string& book)
    {
        std::string out;
        EXPECT_EQ(quarntest::python(kBookListing, {book}, &out), 0) << out;
        return out;
    }

    static std::string valueOf(const std::string& listing, const std::string& key)
    {
        size_t at = listing.find("\n" + key + " ");
        if (at == std::string::npos)
            at = listing.compare(0, key.size() + 1, key + " ") == 0 ? 0 : std::string::npos;
        else
            at++;
        if (at == std::string::npos)
            return "<none>";
        size_t start = at + key.size() + 1;
        return listing.substr(start, listing.find('\n', start) - start);
    }

    Runway* engine = nullptr;
    OLKDoc* doc = nullptr;
    OLKStyle* style = nullptr;
};

TEST_F(EpubPackage, MembersManifestAndIdentifiers)
{
    QUARN_NEED_PROGRAM("/usr/bin/python3");
    const struct {
        const char* css;
        bool cssItem;
    } cases[] = {{"none", false}, {"NONE", false}, {"styles.css", true}};
    std::set<std::string> identifiers;
    for (const auto& c : cases) {
        ASSERT_EQ(olkCSSStyleSetPath(style, c.css), 0);
        std::string folder = fillFolder();
        if (c.cssItem) {
            ASSERT_EQ(olkMakeDirs((folder + "/OPS/css/").c_str()), 0);
            quarntest::writeFile(folder + "/OPS/css/book.css", "p {}");
        }
        std::string book = dir.file(std::string("book-") + c.css + ".epub");
        ASSERT_EQ(pack(folder, book), 0) << c.css << ": " << olkGetErrorMessage();
        EXPECT_FALSE(quarntest::pathExists(folder)) << c.css << ": the working folder stays";

        std::string out = listing(book);
        // mimetype first and stored; then OPS and META-INF.
        EXPECT_EQ(out.substr(0, out.find('\n')), "member mimetype 0") << c.css;
        EXPECT_EQ(valueOf(out, "mimetype"), "application/epub+zip");
        for (const char* member :
            {"OPS/book.html 8", "OPS/book.ncx 8", "OPS/book.opf 8", "META-INF/container.xml 8"})
            EXPECT_NE(out.find(std::string("member ") + member + "\n"), std::string::npos)
                << c.css << " " << member;
        EXPECT_EQ(valueOf(out, "rootfile"), "OPS/book.opf");
        EXPECT_EQ(valueOf(out, "title"), "[draft] & <x>") << c.css;
        EXPECT_EQ(valueOf(out, "creator"), "Ann & \"Bo\"");
        std::string items;
        for (size_t at = out.find("item "); at != std::string::npos; at = out.find("\nitem ", at + 1))
            items
                += out.substr(at + (out[at] == '\n'), out.find('\n', at + 1) - at - (out[at] == '\n')) + ";";
        std::string expected
            = "item ncx book.ncx application/x-dtbncx+xml;item content book.html application/xhtml+xml;";
        if (c.cssItem)
            expected += "item css css/book.css text/css;";
        EXPECT_EQ(items, expected) << c.css;
        std::string id = valueOf(out, "identifier");
        EXPECT_EQ(id.rfind("urn:uuid:", 0), 0u) << id;
        EXPECT_EQ(id.size(), 9u + 36) << id;
        EXPECT_EQ(valueOf(out, "ncxuid"), id) << "the NCX names the book as the OPF does";
        identifiers.insert(id);
    }
    EXPECT_EQ(identifiers.size(), 3u) << "every book has an identifier of its own";
}

// Links inside the working folder are neither packed nor followed when the
// folder is deleted; a package written inside the folder is not packed into
// itself and survives; folder templates naming places outside the private
// temporary folder never reach them.
TEST_F(EpubPackage, WorkingFolderIsContained)
{
    QUARN_NEED_PROGRAM("/usr/bin/python3");
    ASSERT_EQ(olkCSSStyleSetPath(style, "none"), 0);
    std::string outsideFile = dir.write("outside.txt", "keep me");
    ASSERT_EQ(olkMakeDirs(dir.file("outside/inner/").c_str()), 0);
    std::string outsideInner = dir.write("outside/inner/deep.txt", "keep me too");

    std::string folder = fillFolder();
    ASSERT_EQ(symlink(outsideFile.c_str(), (folder + "/OPS/linked.txt").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("outside").c_str(), (folder + "/OPS/linkeddir").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("outside").c_str(), (folder + "/META-INF").c_str()), 0);
    std::string self = folder + "/OPS/self.epub";
    ASSERT_EQ(pack(folder, self), 0) << olkGetErrorMessage();
    std::string out = listing(self);
    EXPECT_EQ(out.find("linked"), std::string::npos) << out;
    EXPECT_EQ(out.find("self.epub"), std::string::npos) << out;
    EXPECT_EQ(out.find("deep.txt"), std::string::npos) << out;
    EXPECT_NE(out.find("member META-INF/container.xml 8"), std::string::npos)
        << "a link in place of META-INF is replaced by a folder: " << out;
    EXPECT_EQ(quarntest::readFile(outsideFile), "keep me");
    EXPECT_EQ(quarntest::readFile(outsideInner), "keep me too");
    EXPECT_FALSE(quarntest::pathExists(dir.file("outside/container.xml")));
    EXPECT_FALSE(quarntest::pathExists(folder + "/OPS/book.html")) << "the rest of the folder is deleted";

    // Templates naming the root, nothing or a folder of the user's: the
    // working folder is made inside the private temporary folder instead,
    // and only it is deleted.
    for (std::string target : {std::string("/"), std::string(""), dir.path(), dir.file("outside")}) {
        std::string book = dir.file("t.epub");
        EXPECT_EQ(pack(target, book), 0) << "'" << target << "': " << olkGetErrorMessage();
        EXPECT_TRUE(quarntest::pathExists(book)) << target;
        EXPECT_EQ(quarntest::readFile(outsideFile), "keep me") << target;
        EXPECT_EQ(quarntest::readFile(outsideInner), "keep me too") << target;
        EXPECT_FALSE(quarntest::pathExists(dir.file("mimetype"))) << target;
    }
    // A macro's text in a path is one file-name component.
    ASSERT_EQ(olkMakeDirs(dir.file("a/b/").c_str()), 0);
    EXPECT_EQ(pack("[UP]", dir.file("a/b/[UP].epub")), 0) << olkGetErrorMessage();
    EXPECT_TRUE(quarntest::pathExists(dir.file("a/b/.._.._up.epub")));
    EXPECT_FALSE(quarntest::pathExists(dir.file("up.epub")));
    EXPECT_NE(olkEpubRemoveWorkingFolder(dir.file("outside").c_str()), 0);
    EXPECT_NE(olkEpubRemoveWorkingFolder("/"), 0);
    EXPECT_TRUE(quarntest::pathExists(outsideInner));
    EXPECT_EQ(olkEpubRemoveWorkingFolder(folder.c_str()), 0) << "the folder kept for the package inside it";
}

TEST_F(EpubPackage, FailuresReportTheirCodes)
{
    ASSERT_EQ(olkCSSStyleSetPath(style, "none"), 0);
    std::string folder = fillFolder();
    EXPECT_EQ(pack(folder, dir.file("no/such/folder/book.epub")), OLK_E_OPEN_FAILED);
    EXPECT_NE(std::string(olkGetErrorMessage()).find("Could not open"), std::string::npos)
        << olkGetErrorMessage();
    // A failure before packing leaves the folder to the caller.
    EXPECT_TRUE(quarntest::pathExists(folder + "/OPS/book.html"));
    EXPECT_EQ(olkEpubRemoveWorkingFolder(folder.c_str()), 0);
    EXPECT_FALSE(quarntest::pathExists(folder));
    // An unknown macro in a template fails with the macro engine's code.
    IChar bad[] = u"[NO_SUCH_MACRO]";
    char path[512];
    EXPECT_EQ(olkEpubMakeWorkingFolder(doc, style, bad, path, sizeof path), OLK_E_UNKNOWN_MACRO);
}

// The table of contents of a conversion by threads: the style's markups in
// order around each thread's title, which is text (escaped, never expanded).
TEST_F(EpubPackage, ThreadTableOfContents)
{
    opentest::PdfFile pdf = opentest::basicPdf(1);
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R /Threads [10 0 R 12 0 R] >>");
    pdf.object(10, "<< /Type /Thread /F 11 0 R /I << /Title ([one] & <two>) >> >>");
    pdf.object(11, "<< /Type /Bead /T 10 0 R /P 4 0 R /N 11 0 R /V 11 0 R /R [0 0 600 780] >>");
    pdf.object(12, "<< /Type /Thread /F 13 0 R /I << /Title (Second) >> >>");
    pdf.object(13, "<< /Type /Bead /T 12 0 R /P 4 0 R /N 13 0 R /V 13 0 R /R [0 0 600 780] >>");
    pdf.object(4,
        "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /B [11 0 R 13 0 R] "
        "/Resources << /Font << /F1 6 0 R >> >> >>");
    OLKDoc* threaded = olkDocCreateFromIPDoc(engine, openPath(write(pdf.build(), "threads.pdf")), 0);
    ASSERT_NE(threaded, nullptr) << olkGetErrorMessage();
    const struct {
        int kind;
        const char* start;
        const char* end;
    } markups[] = {{LINK_BOOKMARK_LIST, "<L>", "</L>"}, {LINK_BOOKMARK_TREE, "<T>", "</T>"},
        {LINK_BOOKMARK_ENTRY, "<E>", "</E>"}, {LINK_BOOKMARK_SOURCE, "<S>", "</S>"}};
    for (const auto& m : markups) {
        std::free(style->linkMarkups[m.kind].start);
        std::free(style->linkMarkups[m.kind].end);
        style->linkMarkups[m.kind].start = utf8toistrAlloc(m.start);
        style->linkMarkups[m.kind].end = utf8toistrAlloc(m.end);
    }
    std::string toc = dir.file("toc.ncx");
    const int threads[] = {1, 0};
    EXPECT_EQ(olkEpubWriteThreadToc(toc.c_str(), threaded, style, 2, threads), 0) << olkGetErrorMessage();
    EXPECT_EQ(
        quarntest::readFile(toc), "<L><T><E><S>Second</S></E><E><S>[one] &amp; &lt;two&gt;</S></E></T></L>");
    EXPECT_EQ(threaded->currentThread, -1) << "the current thread is put back";
    EXPECT_EQ(olkEpubWriteThreadToc(dir.file("no/such/toc.ncx").c_str(), threaded, style, 2, threads),
        OLK_E_OPEN_FAILED);
    EXPECT_NE(std::string(olkGetErrorMessage()).find("Failed to open"), std::string::npos);
    olkDocRelease(threaded);
}

// The tool on a two-page fixture whose title needs escaping: books that
// Python reads with mimetype first and stored, an OPF that xmllint accepts,
// an identifier per book; an output naming the input and bad usage exit 2.
TEST(EpubTool, BooksFromAFixture)
{
    QUARN_NEED_PROGRAM("/usr/bin/python3");
    quarntest::TempDir dir;
    opentest::PdfFile pdf = opentest::basicPdf(2);
    pdf.object(2, "<< /Title (A & <b>) >>");
    // A picture on the first page, written as a JPEG file of the book.
    std::string pixels;
    for (int i = 0; i < 16 * 16; i++)
        pixels += std::string {char(i), char(255 - i), char(i * 7)};
    pdf.stream(20,
        "/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceRGB /BitsPerComponent 8 ",
        pixels);
    pdf.stream(5, "", "BT /F1 24 Tf 72 700 Td (Page 1) Tj ET q 200 0 0 200 72 300 cm /Im1 Do Q");
    pdf.object(4,
        "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents 5 0 R "
        "/Resources << /Font << /F1 8 0 R >> /XObject << /Im1 20 0 R >> >> >>");
    std::string input = dir.file("doc.pdf");
    ASSERT_TRUE(quarntest::writeFile(input, pdf.build()));
    std::string style = quarntest::testScript("styles/ncx.cfg");
    std::string tool = quarntest::buildTool("quarntool");
    std::vector<quarntest::ToolBatchRun> runs;
    quarntest::toolBatch({tool},
        {{"epub", input, dir.file("one.epub"), "--style", style},
            {"epub", input, dir.file("two.epub"), "--style", style}, {"epub", input, input, "--style", style},
            {"epub", input, dir.file("x.epub")},
            {"epub", input, dir.file("x.epub"), "--style", style, "--bogus"}},
        &runs);
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_EQ(runs[0].rc, 0) << runs[0].errors;
    EXPECT_EQ(runs[1].rc, 0) << runs[1].errors;
    for (size_t i = 2; i < runs.size(); i++)
        EXPECT_EQ(runs[i].rc, 2) << i << ": " << runs[i].errors;
    EXPECT_EQ(quarntest::readFile(input), pdf.build()) << "the input is left as it was";
    EXPECT_FALSE(quarntest::pathExists(dir.file("x.epub")));

    std::string out;
    ASSERT_EQ(quarntest::python(R"(
import sys, zipfile
for book in sys.argv[1:3]:
    z = zipfile.ZipFile(book)
    first = z.infolist()[0]
    print(first.filename, first.compress_type)
    opf = z.read('OPS/doc.opf')
    open(book + '.opf', 'wb').write(opf)
    print(opf.decode().split('opf:scheme="URN">')[1].split('<')[0])
    print(z.read('OPS/doc.html').decode().count('id="page-0'))
    print(sorted(n for n in z.namelist() if n.startswith('OPS/images/')), opf.decode().count('media-type="image/jpeg"'))
)",
                  {dir.file("one.epub"), dir.file("two.epub")}, &out),
        0)
        << out;
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(out.substr(at, end - at));
    ASSERT_EQ(lines.size(), 8u) << out;
    EXPECT_EQ(lines[0], "mimetype 0");
    EXPECT_EQ(lines[4], "mimetype 0");
    EXPECT_NE(lines[1], lines[5]) << "two books, two identifiers";
    EXPECT_EQ(lines[2], "2") << "a section per page";
    EXPECT_EQ(lines[3], "['OPS/images/image0001-01.jpg'] 1") << "the picture packed and listed as image/jpeg";
    if (quarntest::haveOracle("xmllint")) {
        std::string lint;
        EXPECT_EQ(quarntest::run({"xmllint", "--noout", dir.file("one.epub.opf")}, &lint), 0) << lint;
        EXPECT_NE(
            quarntest::readFile(dir.file("one.epub.opf")).find("<dc:title>A &amp; &lt;b&gt;</dc:title>"),
            std::string::npos);
    }
}

// A style that names a style sheet: the manifest's css item must be a member
// of the book and the content must link it, whatever the style's own path
// says (a macro, a sub-folder); a style whose path is "none" lists and packs
// no style sheet. Every manifest item is a member and every member of OPS
// (the OPF aside) is in the manifest, as a reading system requires.
TEST(EpubTool, StyleSheetNamedByTheStyleIsPacked)
{
    QUARN_NEED_PROGRAM("/usr/bin/python3");
    quarntest::TempDir dir;
    std::string input = dir.file("doc.pdf");
    ASSERT_TRUE(quarntest::writeFile(input, opentest::basicPdf(1).build()));
    const std::string base = quarntest::readFile(quarntest::testScript("styles/ncx.cfg"));
    ASSERT_FALSE(base.empty());
    struct Case {
        const char* path; // the style's CSS path
        bool listed; // a css item in the manifest
    } const cases[] = {{"[CLEAN_FILENAME].css", true}, {"sheets/book.css", true}, {"none", false}};
    std::vector<std::vector<std::string>> commands;
    for (size_t i = 0; i < std::size(cases); i++) {
        std::string style = dir.file("style" + std::to_string(i) + ".cfg");
        ASSERT_TRUE(quarntest::writeFile(style,
            base + "\n[CSS STYLE]\nPath =" + cases[i].path
                + ";\nFormat =p { margin: 0 }\\n;\nFontDef =;\nColorDef =;\nParaDef =;\nPictureDef =;\n"
                  "GalleyDef =;\nGenSetDef =;\n[-- END --]\n"));
        commands.push_back({"epub", input, dir.file("book" + std::to_string(i) + ".epub"), "--style", style});
    }
    std::vector<quarntest::ToolBatchRun> runs;
    quarntest::toolBatch({quarntest::buildTool("quarntool")}, commands, &runs);
    ASSERT_EQ(runs.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].path);
        ASSERT_EQ(runs[i].rc, 0) << runs[i].errors;
        // Per book: the items missing from the members, the members missing
        // from the manifest, the css items, the content's style sheet links.
        std::string out;
        ASSERT_EQ(quarntest::python(R"(
import sys, zipfile, posixpath, xml.etree.ElementTree as ET
z = zipfile.ZipFile(sys.argv[1])
members = set(z.namelist())
opf = [n for n in members if n.endswith('.opf')][0]
ns = {'o': 'http://www.idpf.org/2007/opf'}
items = ['OPS/' + i.get('href') for i in ET.fromstring(z.read(opf)).findall('o:manifest/o:item', ns)]
print('missing', sorted(set(items) - members))
print('unlisted', sorted(n for n in members if n.startswith('OPS/') and n != opf and n not in items))
print('css', sorted(i for i in items if i.endswith('.css')))
html = z.read('OPS/doc.html').decode()
print('links', html.count('rel="stylesheet"'), 'href="css/doc.css"' in html)
if 'OPS/css/doc.css' in members:
    print('sheet', z.read('OPS/css/doc.css').decode().strip())
)",
                      {dir.file("book" + std::to_string(i) + ".epub")}, &out),
            0)
            << out;
        EXPECT_NE(out.find("missing []\nunlisted []\n"), std::string::npos) << out;
        if (cases[i].listed) {
            EXPECT_NE(out.find("css ['OPS/css/doc.css']\nlinks 1 True\nsheet p { margin: 0 }"), std::string::npos)
                << out;
        } else {
            EXPECT_NE(out.find("css []\nlinks 0 False"), std::string::npos) << out;
        }
    }
}

} // namespace
