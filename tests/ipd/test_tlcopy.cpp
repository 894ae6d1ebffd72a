// The clipboard forms of a text copy (plain text, HTML with escaping, the
// entry buffer), cutting, and deleting a selection that holds a list bullet.
#include "test_content_support.h"
#include "test_tline_support.h"

#include "global/files/olkbuffer.h"
#include "global/text/istr.h"
#include "ipdoc.h"
#include "ipfobject.h"
#include "ipselect.h"
#include "iptlclip.h"
#include "iptledit.h"
#include "iptline.h"
#include "iptlselect.h"
#include "iptlstyle.h"
#include "iptlundo.h"
#include "ipvisual.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace contenttest;

// The library hands out selections and copies that are released with std::free, so the smart
// pointers need this in place of delete.
struct TlcopyFree {
    void operator()(void* p) const { std::free(p); }
};

// Takes over the string and frees it, so a call's result can be passed straight in. A null string
// becomes "(null)", which matches no expected text and shows up clearly in a failure.
std::string tlcopyUtf8(IChar* s)
{
    char* utf8 = s ? istrtoUTF8Alloc(s) : nullptr;
    std::string out = utf8 ? utf8 : "(null)";
    std::free(utf8);
    std::free(s);
    return out;
}

// Underlines every 'u' of a copy.
int tlcopyUnderlineU(const IPVisText* t)
{
    // Looks only at the first character record of a text object. The checks in front make it safe
    // to call for a null entry or an object without characters.
    return t && t->chars && t->chars->count > 0 && t->chars->records()[0].unicode == 'u';
}

// The fixture turns short strings into a chain of lines, so that each test can select by line and
// index and compare the clipboard form with a literal.
class TLCopyTest : public ContentTest
{
protected:
    void TearDown() override
    {
        // The underline test is a hook set without reference to a page, so it is removed here
        // before it can change the HTML of a later test.
        ipTLSetUnderlineTest(nullptr);
        // The undo records are dropped while the page still leads to its document, hence before
        // the base class tears down.
        if (page && page->doc)
            ipSelectUndoClear(ipDocGetSelection(page->doc));
        ContentTest::TearDown();
    }
    // Lines as the line fixtures make them ('#' paragraph mark, '^' line
    // break, '~' position space, '-' SoftHyphen when soft), in a galley.
    TLine* chain(const std::vector<std::string>& lines, bool soft = false,
        const std::string& resources = kHelveticaF1, const std::string& before = "")
    {
        // The extra content goes ahead of the text, so that an operator such as a fill colour
        // applies to the characters that follow.
        page = read(quarntest::tlineChainContent(lines, before), resources);
        // A function with a return value cannot use ASSERT, so the null result is what tells the
        // caller to stop.
        EXPECT_NE(page, nullptr);
        if (!page)
            return nullptr;
        quarntest::TLineChainOptions options;
        options.softHyphens = soft;
        options.inGalley = true;
        return quarntest::tlineChainOfTextObjects(page, options);
    }
    static TLine* nth(TLine* line, int n)
    {
        while (line && n-- > 0)
            line = line->next;
        return line;
    }
    std::unique_ptr<TLSelection, TlcopyFree> select(TLine* first, int a, int i, int b, int j)
    {
        return std::unique_ptr<TLSelection, TlcopyFree>(
            ipTLCreateSelection(first, nth(first, a)->chars[i], nth(first, b)->chars[j]));
    }
    static std::string chainText(TLine* first)
    {
        std::string out;
        for (TLine* l = first; l; l = l->next) {
            // The debug string is allocated for the caller and freed after its text is taken. In
            // it a paragraph mark appears as "?", not as the "#" used to build the chain.
            char* s = ipTLDebugStr(l);
            out += s ? s : "";
            std::free(s);
            out += "|";
        }
        return out;
    }

    IPPage* page = nullptr;
};

TEST_F(TLCopyTest, PlainTextOfACopy)
{
    // Indexes count characters from 0 and both ends are included. In the first row, index 2 of
    // "xxab" is the "a" and index 1 of "cdyy" is the "d", so the text is "ab", a space for the
    // line join, and "cd".
    struct Row {
        const char* name;
        std::vector<std::string> lines;
        bool soft;
        int a, i, b, j; // selection from line a index i to line b index j
        const char* text;
    } rows[] = {
        {"line join is a space", {"xxab", "cdyy"}, false, 0, 2, 1, 1, "ab cd"},
        {"paragraph mark is a line feed", {"xab#", "cdy"}, false, 0, 1, 1, 1, "ab\ncd"},
        {"line break is a line feed", {"xab^", "cdy"}, false, 0, 1, 1, 1, "ab\ncd"},
        {"soft-hyphen word joined", {"xab-", "cdy"}, true, 0, 1, 1, 1, "abcd"},
        {"position space is a space", {"a~b#"}, false, 0, 0, 0, 2, "a b"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TLine* first = chain(r.lines, r.soft);
        ASSERT_NE(first, nullptr);
        auto selection = select(first, r.a, r.i, r.b, r.j);
        std::unique_ptr<TLCopy, TlcopyFree> copy(ipTLCopy(selection.get()));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(tlcopyUtf8(ipTLCopyToText(copy.get())), r.text);

        // The buffer form holds the same entries, null entries included.
        OLKBuffer* buffer = ipTLCopyToBuffer(selection.get());
        ASSERT_NE(buffer, nullptr);
        // The buffer is a plain array of pointers with no header, so its length is the entry count
        // times the pointer size. For "ab" joined to "cd" that is five entries, the null one
        // included.
        ASSERT_EQ(olkBufferGetLength(buffer), copy->count * sizeof(IPVisText*));
        auto* entries = static_cast<IPVisText**>(olkBufferGetData(buffer));
        // Pointers are compared, not characters: the buffer refers to the same text objects as the
        // copy and does not duplicate them.
        for (int k = 0; k < copy->count; k++)
            EXPECT_EQ(entries[k], copy->entries[k]) << "entry " << k;
        olkBufferFree(buffer);
    }
    EXPECT_EQ(ipTLCopyToText(nullptr), nullptr);
    EXPECT_EQ(ipTLCopyToBuffer(nullptr), nullptr);
}

TEST_F(TLCopyTest, HtmlOfACopy)
{
    // The style shared by most rows: the fixture's Helvetica at size 10 in black. A row writes out
    // its own span only where the font or colour differs.
    const std::string span = "<span style = \"font-family: Helvetica;font-size: 10px;color: #000000;\">";
    // Two rows need working out. The fill "0 0.2 1" gives #0033FF, since 0.2 of 255 is 51, or 33
    // in hexadecimal. In the font name, #22 is the PDF escape for a double quote; the quote and
    // the semicolon are both left out of the style, so the family reads "ax" and the attribute
    // stays closed.
    struct Row {
        const char* name;
        std::vector<std::string> lines;
        int a, i, b, j;
        int superscript; // index on line 0 given SuperScript 1, or -1
        const char* resources;
        std::string html;
        const char* before = ""; // content ahead of the text
    } rows[] = {
        {"one paragraph", {"ab#"}, 0, 0, 0, 2, -1, nullptr, "<p>" + span + "ab</span></p>\n</p>"},
        {"two paragraphs and a line join", {"ab#", "cd", "ef#"}, 0, 0, 2, 1, -1, nullptr,
            "<p>" + span + "ab</span></p>\n<p>" + span + "cd ef</span></p>"},
        {"line break", {"a^", "b#"}, 0, 0, 1, 0, -1, nullptr, "<p>" + span + "a<br>b</span></p>"},
        {"superscript run", {"abc#"}, 0, 0, 0, 2, 1, nullptr,
            "<p>" + span + "a</span>" + span + "<sup>b</sup></span>" + span + "c</span></p>"},
        {"markup characters escaped", {"a<b&c\"d>"}, 0, 0, 0, 7, -1, nullptr,
            "<p>" + span + "a&lt;b&amp;c&quot;d&gt;</span></p>"},
        {"fill colour", {"ab"}, 0, 0, 0, 1, -1, nullptr,
            "<p><span style = \"font-family: Helvetica;font-size: 10px;color: #0033FF;\">ab</span></p>",
            "0 0.2 1 rg "},
        {"underline", {"aub#"}, 0, 0, 0, 2, -1, nullptr, "<p>" + span + "a<U>u</U>b</span></p>"},
        {"quote in a font name cannot end the attribute", {"ab"}, 0, 0, 0, 1, -1,
            "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /a#22;x >> >> >>",
            "<p><span style = \"font-family: ax;font-size: 10px;color: #000000;\">ab</span></p>"},
    };
    // Set once for all rows, but only the text of the underline row contains a "u".
    ipTLSetUnderlineTest(tlcopyUnderlineU);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TLine* first = chain(r.lines, false, r.resources ? r.resources : kHelveticaF1, r.before);
        ASSERT_NE(first, nullptr);
        if (r.superscript >= 0) {
            IPObj one;
            // Index 1 of "abc#" is the "b", so the run has to be split in three: the raised letter
            // gets its own span with a sup element, and the letters on both sides keep theirs.
            IPVisText* raised = first->chars[r.superscript];
            ASSERT_EQ(ipTLCharSetSuperScript(first, raised, ipObjSetInt(1, &one)), 0);
            ipTextSetFontSize(raised, 10); // drawn smaller; the span gives the size asked for
            // Makes sure the drawn size really is below 10. Otherwise the 10px in the expected
            // span would not show that the requested size is used.
            ASSERT_LT(raised->fontSize, 10);
        }
        auto selection = select(first, r.a, r.i, r.b, r.j);
        std::unique_ptr<TLCopy, TlcopyFree> copy(ipTLCopy(selection.get()));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(tlcopyUtf8(ipTLCopyToHTML(copy.get(), page)), r.html);
    }
    EXPECT_EQ(ipTLCopyToHTML(nullptr, page), nullptr);
}

TEST_F(TLCopyTest, CutReturnsWhatItDeleted)
{
    TLine* first = chain({"ab#", "cd#"});
    ASSERT_NE(first, nullptr);
    auto selection = select(first, 0, 1, 1, 0);
    std::unique_ptr<TLCopy, TlcopyFree> cut(ipTLCut(selection.get()));
    ASSERT_NE(cut, nullptr);
    // The text is read after the deletion, so the characters that were cut must still exist
    // although no line holds them any more.
    EXPECT_EQ(tlcopyUtf8(ipTLCopyToText(cut.get())), "b\nc");
    EXPECT_EQ(chainText(first), "a|d?|");
    // The deleting state is on only during the operation. If it stayed set after a cut, later
    // calls would still take a deletion to be running.
    EXPECT_EQ(ipTLIsDeleting(), 0);
    EXPECT_EQ(ipTLCut(nullptr), nullptr);
}

TEST_F(TLCopyTest, DeletingAListBulletRemovesTheListFormatting)
{
    // In "*ab#" the bullet is index 0 and the paragraph mark index 3. The last row runs from the
    // first mark to the "c" of the second line, so it joins the paragraphs and takes the second
    // bullet along, and the first paragraph must remain a list.
    struct Row {
        const char* name;
        int a, i, b, j;
        int listType; // of the first paragraph after the deletion
    } rows[] = {
        {"bullet of the first line selected", 0, 0, 0, 1, 0},
        {"bullet left alone", 0, 1, 0, 2, 2},
        // The second paragraph's bullet goes; the first paragraph's stays.
        {"a later paragraph's bullet", 0, 3, 1, 1, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // '*' stands for the generated bullet of each list paragraph.
        TLine* first = chain({"*ab#", "*cd#"});
        ASSERT_NE(first, nullptr);
        for (TLine* l = first; l; l = l->next) {
            // The flag is what makes the character a list bullet. Without it the star would be
            // ordinary text, and deleting it would leave the list attributes alone.
            l->chars[0]->runFlags |= IP_RUN_LIST_MARKER;
            IPObj v;
            ASSERT_EQ(ipTLSetParaAttrib(l, "ListType", ipObjSetInt(2, &v)), 0);
            ASSERT_EQ(ipTLSetParaAttrib(l, "ListLevel", ipObjSetInt(1, &v)), 0);
        }
        TLine* second = first->next;
        IPSelect* sel = ipDocGetSelection(page->doc);
        ASSERT_NE(sel, nullptr);
        auto selection = select(first, r.a, r.i, r.b, r.j);
        // The list attributes were set before this group opens, so undoing the group goes back to
        // a list and not to the plain paragraphs of the fixture.
        ASSERT_EQ(ipSelectUndoBegin(sel, "Delete"), 0);
        ASSERT_EQ(ipTLSelectDelete(selection.get()), 0) << olkGetErrorMessage();
        ASSERT_EQ(ipSelectUndoEnd(sel), 0);
        // After the bullet is deleted the attribute is still present with the value 0, so the
        // formatting is switched off by an explicit value and not by a missing one.
        IPObj* type = ipTLGetParaAttrib(first, "ListType");
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(ipObjGetInt(type), r.listType);
        // Only the paragraph that lost its bullet is changed. Its level drops to 0 as well, and
        // the second paragraph remains a list of type 2.
        if (r.listType == 0) {
            EXPECT_EQ(ipObjGetInt(ipTLGetParaAttrib(first, "ListLevel")), 0);
            EXPECT_EQ(ipObjGetInt(ipTLGetParaAttrib(second, "ListType")), 2);
        }
        // Undo gives the list back.
        IPUndoInfo info {};
        ASSERT_EQ(ipTLUndo(sel, &info), 0) << olkGetErrorMessage();
        // Both arrays returned by the undo call belong to the caller.
        std::free(info.selection);
        std::free(info.pages);
        // Checked for every row, so undo must also leave the list intact where the deletion had
        // not touched it.
        EXPECT_EQ(ipObjGetInt(ipTLGetParaAttrib(first, "ListType")), 2);
        EXPECT_EQ(ipObjGetInt(ipTLGetParaAttrib(first, "ListLevel")), 1);
    }
}

} // namespace
