// A free-text annotation's new text laid out by the text layer and written as
// its appearance.
#include "runway2/olkfreetext.h"

#include "global/core/diag.h"
#include "global/geometry/quad.h"
#include "ipannotappearance.h"
#include "ipdoc.h"
#include "ipfannot.h"
#include "ipfdict.h"
#include "ipfontlist.h"
#include "ipgroup.h"
#include "ipmatrix.h"
#include "ippage.h"
#include "ipselect.h"
#include "ipstring.h"
#include "iptlgalley.h"
#include "iptline.h"
#include "ipvisual.h"
#include "runway2/olkpage.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// What the present appearance shows: the first text's font, size and fill.
struct FreeTextStyle {
    // Stays null when neither a drawn text, the appearance nor a lookup by DA's name yields a
    // font; the text box is then asked for one by fontName.
    IPFont* font = nullptr;
    std::string fontName; // from DA, when no drawn text names a font
    float size = 0;
    IPColour fill {};
    bool hasFill = false;
};

// DA's "/<name> <size> Tf": the name (unescaped only of #20) and the size.
void freeTextReadDA(IPDict* annot, std::string* name, float* size)
{
    IPObj* da = annot ? ipDictGetQuietStr(annot, "DA", IPOBJ_STRING) : nullptr;
    if (!da || !da->v.string)
        return;
    std::string text(ipStringGetData(da->v.string), static_cast<size_t>(ipStringGetLength(da->v.string)));
    // The search runs backwards from the first " Tf" to the nearest slash. In "0 g /Helv 12 Tf"
    // the operator is found at 12, the slash at 4 and the blank ending the name at 9, giving
    // "Helv" and 12.
    size_t tf = text.find(" Tf");
    size_t slash = tf == std::string::npos ? std::string::npos : text.rfind('/', tf);
    if (slash == std::string::npos)
        return;
    size_t end = text.find_first_of(" \t\r\n", slash);
    // "/Helv Tf", with no size, still passes, as end equals tf: the name is taken, the number
    // reads as 0 and the caller's size stays as it was.
    if (end == std::string::npos || end > tf)
        return;
    std::string found = text.substr(slash + 1, end - slash - 1);
    // Each round turns three characters into one blank, which can't form a new "#20", so the loop
    // ends.
    for (size_t at; (at = found.find("#20")) != std::string::npos;)
        found.replace(at, 3, " ");
    *name = found;
    float value = std::strtof(text.c_str() + end, nullptr);
    if (std::isfinite(value) && value > 0 && value < 10000)
        *size = value;
}

FreeTextStyle freeTextStyle(IPPage* ipPage, IPAnnotItem* annotation)
{
    FreeTextStyle style;
    // The first text met in the tree walk decides the style, even where later texts differ.
    for (IPVis* v = annotation->display.list; v; v = ipVisGetNextInTree(v)) {
        if (v->kind != IP_VIS_TEXT)
            continue;
        auto* t = static_cast<IPVisText*>(v);
        style.font = static_cast<IPFont*>(t->font);
        style.size = t->fontSize > 0 ? t->fontSize : t->tfSize;
        style.fill = t->fillColour;
        style.hasFill = true;
        break;
    }
    if (!style.font)
        style.font = ipAnnotItemGetAppearanceFont(ipPage, annotation);
    float daSize = 0;
    freeTextReadDA(annotation->dict, &style.fontName, &daSize);
    // The negated comparison also catches NaN, and the second test catches infinity; DA's size
    // comes next, then 12.
    if (!(style.size > 0) || !std::isfinite(style.size))
        style.size = daSize > 0 ? daSize : 12;
    if (!style.font && !style.fontName.empty()) {
        // A miss is no failure here, so its error is cleared: left standing, it could be taken for
        // the layout's own when the caller reads the last error.
        style.font = ipDocFindFontByExactName(ipPage->doc, style.fontName.c_str());
        olkClearError();
    }
    return style;
}

// CR LF and CR become paragraph ends (10), as the text box takes them.
std::u16string freeTextParagraphs(const IChar* text)
{
    std::u16string out;
    // Looking at p[1] stays within the string, since at worst it is the terminator. "a", 13, 10,
    // "b" gives a single paragraph end; a lone 10 is copied unchanged.
    for (const IChar* p = text; *p; p++) {
        if (*p == 13) {
            out += u'\n';
            if (p[1] == 10)
                p++;
        } else {
            out += *p;
        }
    }
    return out;
}

// The matrix taking the galley's quad (page space) onto the rectangle
// 0 0 width height: the annotation's own space.
int freeTextToAnnotSpace(IPVis* galley, float width, float height, IPMatrix* out)
{
    const OLKQuad& q = galley->quad;
    if (!(width > 0) || !(height > 0))
        return OLK_SET_ERROR(OLK_E_INVALID_DATA, "Free Text annot without an area");
    // For a 100 by 20 rectangle whose quad has ll (50,700), lr (150,700) and ul (50,720), a and d
    // are 1, e is 50 and f is 700; the inverse then moves the text by -50, -700.
    IPMatrix toPage {};
    toPage.a = (q.lr.x - q.ll.x) / width;
    toPage.b = (q.lr.y - q.ll.y) / width;
    toPage.c = (q.ul.x - q.ll.x) / height;
    toPage.d = (q.ul.y - q.ll.y) / height;
    toPage.e = q.ll.x;
    toPage.f = q.ll.y;
    return calcInverseMatrix(out, &toPage);
}

// Copies of the box's drawn characters (markers left out), linked in order
// in the page's arena. NULL when there are none.
IPVis* freeTextCopyChars(IPPage* ipPage, IPVis* galley, int* rc)
{
    IPVis* first = nullptr;
    IPVis* last = nullptr;
    // The line chain can run on into another galley, hence the check of each line's owner.
    for (TLine* line = ipTLGalleyGetFirstLine(galley); line && line->galley == galley; line = line->next) {
        for (int i = 0; i < line->numChars; i++) {
            if (ipTLCharIsMarker(line, i))
                continue;
            IPVis* copy = ipVisCopy(nullptr, ipPage->arena, line->chars[i], 0, 0);
            // A null result has two meanings: with rc set the copy failed, with rc untouched there
            // was nothing to draw.
            if (!copy) {
                *rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
                return nullptr;
            }
            auto* t = static_cast<IPVisText*>(copy);
            // The copies outlive the box, so links carried over from its characters are cut before
            // they are chained anew.
            t->lineLink = nullptr;
            t->nextPart = nullptr;
            copy->parent = nullptr;
            if (last) {
                last->next = copy;
                copy->prev = last;
            } else {
                first = copy;
            }
            last = copy;
        }
    }
    return first;
}

// The box leaves the page, recording nothing: it was never the user's.
void freeTextDropBox(IPPage* ipPage, IPVis* galley)
{
    ipTLGalleyRelease(ipPage, galley);
    // The page's own value is put back after the removal, so the zero applies to this one call.
    uint8_t release = ipPage->galleyRelease;
    ipPage->galleyRelease = 0;
    ipPageRemoveVis(ipPage, galley);
    ipPage->galleyRelease = release;
}

} // namespace

int olkPageUpdateFreeTextAnnot(OLKPage* page, IPPage* ipPage, IPAnnotItem* annotation, const IChar* text)
{
    if (!page || !ipPage || !ipPage->doc || !annotation || !annotation->dict || !text)
        return OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "Unable to update free text string due to NULL arguments");
    IPDoc* doc = ipPage->doc;
    FreeTextStyle style = freeTextStyle(ipPage, annotation);
    OLKRect rect = annotation->rect;
    // Works on a copy: the annotation's own rectangle is unchanged, while the width and height
    // taken below don't come out negative.
    rectNormalise(&rect);
    std::u16string paragraphs = freeTextParagraphs(text);

    IPTextBoxDesc desc {};
    desc.pageNumber = ipPage->pageIndex;
    desc.box = rect;
    desc.font = style.font;
    // The description borrows pointers into style and paragraphs, which must live until the box is
    // created.
    desc.fontName = style.font ? nullptr : style.fontName.c_str();
    desc.fontSize = style.size;
    desc.text = paragraphs.c_str();
    desc.fill = style.hasFill ? &style.fill : nullptr;

    // The box is laid out and taken away again with undo recording off.
    IPSelect* sel = ipDocGetSelection(doc);
    // From here to the matching call no path returns early; errors collect in rc, so that
    // recording is switched on again whatever fails.
    if (sel)
        ipSelectUndoSuspend(1, sel);
    int rc = 0;
    IPVis* galley = nullptr;
    // The box is created by page number, so the page passed in must be the one the document holds
    // at that index, or the box would land on another page.
    if (doc->pages && desc.pageNumber >= 0 && desc.pageNumber < doc->pageCount
        && doc->pages[desc.pageNumber] == ipPage)
        galley = ipDocCreateTextBox(doc, &desc);
    else
        rc = OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "Unable to update free text string due to NULL arguments");
    TLine* first = galley ? ipTLGalleyGetFirstLine(galley) : nullptr;
    IPFont* font = style.font;
    if (!rc && !first) {
        rc = olkGetError() == OLK_E_NOT_AVAILABLE
            ? OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "Unable to load font for Free Text Annot")
            : olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    // Stays null if the first line has no character with a font.
    if (!rc && !font) {
        // The face the box was given by name.
        for (int i = 0; i < first->numChars && !font; i++)
            font = static_cast<IPFont*>(first->chars[i]->font);
    }
    IPMatrix toAnnot {};
    IPVis* chars = nullptr;
    if (!rc)
        rc = freeTextToAnnotSpace(galley, rect.right - rect.left, rect.top - rect.bottom, &toAnnot);
    if (!rc)
        chars = freeTextCopyChars(ipPage, galley, &rc);
    if (!rc && chars)
        rc = ipVisListTransform(ipPage, chars, nullptr, &toAnnot, 1.0f);
    // Runs after a failed step too, and only once the characters are copied and transformed, as
    // both need the galley.
    if (galley && first)
        freeTextDropBox(ipPage, galley);
    if (sel)
        ipSelectUndoSuspend(0, sel);
    if (rc)
        return rc;

    // Chars may be null here, for a text that draws nothing; the group is then made from an empty
    // list.
    IPVisGroup* group = ipGroupCreate(ipPage, IP_GROUP_SELECT, chars, nullptr);
    if (!group)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // The caller's text is handed on, not the version with converted paragraph ends.
    return ipAnnotItemSetFreeText(ipPage, group, annotation, text, font);
}
