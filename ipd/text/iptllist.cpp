// Lists: a paragraph made a list item of some level. The level styles are the
// document's styles of the kind "Bullet"; levels beyond them step in from the
// last one by its hanging indent, and a document without any starts at 36
// with a hang of 18. Bullet characters and tab stops are made elsewhere.
#include "iptllist.h"

#include "global/core/diag.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ippage.h"
#include "ipsettings.h"
#include "ipstyle.h"
#include "iptline.h"
#include "iptlreflow.h"
#include "iptlstyle.h"

#include <cmath>

namespace {

// The StartIndent and TextIndent of a level (1-based) without making styles.
void tllistLevelIndents(TLine* line, int level, float* startIndent, float* textIndent)
{
    *startIndent = 0;
    *textIndent = 0;
    if (level <= 0)
        return;
    IPDoc* doc = line && line->page ? line->page->doc : nullptr;
    IPArray* styles = doc ? ipStyleGetKindArray(doc, "Bullet") : nullptr;
    olkClearError();
    int count = styles ? ipArrayGetCount(styles) : 0;
    float si = 36, ti = -18;
    int have = 0;
    for (int i = 0; i < count && have < level; i++) {
        IPDict* style = ipObjGetDictResolved(doc, ipArrayGet(styles, i));
        if (!style)
            break;
        si = ipStyleGetReal(style, "StartIndent");
        ti = ipStyleGetReal(style, "TextIndent");
        have++;
    }
    olkClearError();
    if (have == 0)
        have = 1;
    // A hang of 0 would make every further level the same: the levels still
    // step in by it, as the styles made for them would.
    for (; have < level; have++)
        si -= ti;
    *startIndent = si;
    *textIndent = ti;
}

int tllistPutInt(TLine* line, const char* key, int value)
{
    IPObj v;
    return ipTLSetParaAttrib(line, key, ipObjSetInt(value, &v));
}

// A real rounded to three decimals, halves away from zero (-18 stays -18).
int tllistPutReal(TLine* line, const char* key, float value)
{
    double rounded = std::round(static_cast<double>(value) * 1000.0) / 1000.0;
    IPObj v;
    return ipTLSetParaAttrib(line, key, ipObjSetReal(static_cast<float>(rounded), &v));
}

} // namespace

int ipTLParaSetList(TLine* line, IPDict* attribs, int type, int level)
{
    olkClearError();
    if (!line || !attribs)
        return 0;
    int current = ipStyleGetInt(attribs, "ListLevel");
    if (level == current)
        return 0;
    if (!ipGetDoBullets()) {
        OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Enable 'Do Bullets' to use bullets");
        return 0;
    }
    if (ipTLParaHasOwnFieldTab(line))
        return 0;
    if (type == 0)
        level = 0;
    if (level == 0)
        type = 0;
    if (level < 0)
        level = current > 0 ? current : 1;
    if (level == current && ipStyleGetInt(attribs, "ListType") == type)
        return 0;
    float startIndent = 0, textIndent = 0;
    tllistLevelIndents(line, level, &startIndent, &textIndent);
    // Each write is an undoable paragraph-attribute change of its own.
    if (tllistPutReal(line, "StartIndent", startIndent) || tllistPutReal(line, "TextIndent", textIndent)
        || tllistPutInt(line, "ListType", type) || tllistPutInt(line, "ListLevel", level))
        return 0;
    ipTLSetParaChanged(line);
    olkClearError();
    return 1;
}

int ipTLDetectLists(TLine*)
{
    // Recognising bullets in foreign text is not built yet.
    return 0;
}
