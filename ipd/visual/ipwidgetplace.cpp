// Moving a form field's objects into its widget's own space and back, around
// the writing of the widget's appearance stream.
#include "ipwidgetplace.h"

#include "global/core/diag.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfield.h"
#include "ipfstream.h"
#include "ipgstate.h"
#include "ipmatrix.h"
#include "ipnametree.h"
#include "ipselect.h"
#include "ipvisual.h"

#include <cmath>

namespace {

// A number entry of the dictionary; false when absent or not a number.
bool numberEntry(IPDict* dict, const char* key, float* out)
{
    IPObj* v = ipDictGetQuietStr(dict, key, -1);
    if (!v || (v->type != IPOBJ_INT && v->type != IPOBJ_REAL))
        return false;
    *out = v->type == IPOBJ_INT ? static_cast<float>(v->v.i) : v->v.r;
    // An infinite or NaN real counts as no number, so it cannot reach a translation. *out is
    // already written by then, so it may be used only after a true result.
    return std::isfinite(*out);
}

int translate(IPPage* page, IPVis* first, float dx, float dy)
{
    IPMatrix m {1, 0, 0, 1, dx, dy};
    // Each sibling carries its children along: a walk of the whole tree
    // would move nested objects twice.
    return ipVisListTransform(page, first, nullptr, &m, 1.0f);
}

} // namespace

// Finds the dictionary of the normal appearance stream in either of two shapes: N is itself a
// stream, or N is a dictionary of states from which the widget's AS name picks one. The outputs
// name the dictionary and the key under which the stream hangs; they are cleared first, so an
// early null return leaves no stale values.
IPDict* ipWidgetGetAppearanceStream(IPDict* widget, IPPage* page, IPDict** container, IPName** key)
{
    (void)page;
    if (container)
        *container = nullptr;
    if (key)
        *key = nullptr;
    if (!widget || !ipDictFindEntryStr(widget, "AP"))
        return nullptr;
    IPObj* ap = ipDictGetQuietStr(widget, "AP", -1);
    if (!ap || ap->type != IPOBJ_DICT || !ap->v.dict) {
        OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "AcroForm Text Field appearance dict");
        return nullptr;
    }
    IPObj* n = ipDictGetQuietStr(ap->v.dict, "N", -1);
    if (!n)
        return nullptr;
    if (n->type == IPOBJ_STREAM) {
        if (container)
            *container = ap->v.dict;
        if (key)
            *key = ipNameIntern("N");
        return ipStreamGetDict(n->v.stream);
    }
    if (n->type != IPOBJ_DICT || !n->v.dict)
        return nullptr;
    // Without AS no state can be chosen. With AS set to Yes, the stream is N's Yes entry, and the
    // outputs are N's dictionary and Yes.
    IPObj* as = ipDictGetQuietStr(widget, "AS", IPOBJ_NAME);
    if (!as)
        return nullptr;
    IPObj* state = ipDictGetQuiet(n->v.dict, as->v.name, -1);
    if (!state || state->type != IPOBJ_STREAM)
        return nullptr;
    if (container)
        *container = n->v.dict;
    if (key)
        *key = as->v.name;
    return ipStreamGetDict(state->v.stream);
}

// Moves the objects so that the lower left corner of their joint bounds lands on 0,0, and notes
// the shift for ipWidgetShiftBack. Bounds from 100,200 to 150,220 are written to Rect, the objects
// move by -100,-200, and Tx and Ty become -100 and -200. Without a widget or a Rect array nothing
// moves and the result is 0.
int ipWidgetShiftToOrigin(IPPage* page, IPVis* group, IPVis* first)
{
    IPDict* widget = ipVisFormControlWidget(group);
    OLKRect u = ipVisUnionBounds(first);
    IPArray* rect = widget ? ipDictGetQuietArray(widget, "Rect") : nullptr;
    if (!rect)
        return 0;
    // A Rect of another length keeps its values (error 12 stays recorded);
    // the objects move all the same.
    ipRectToArray(&u, rect);
    if (int rc = translate(page, first, -u.left, -u.bottom))
        return rc;
    // Noted after the move has succeeded, so a failed move records no new shift to undo.
    IPObj v;
    if (int rc = ipDictPut(widget, ipNameIntern("Tx"), ipObjSetReal(-u.left, &v)))
        return rc;
    if (int rc = ipDictPut(widget, ipNameIntern("Ty"), ipObjSetReal(-u.bottom, &v)))
        return rc;
    return 0;
}

// Negates the noted shift: a Tx of -100 moves the objects right by 100. Unless both entries are
// finite numbers, nothing moves and the result is 0.
int ipWidgetShiftBack(IPPage* page, IPVis* group, IPVis* first)
{
    IPDict* widget = ipVisFormControlWidget(group);
    float tx = 0, ty = 0;
    if (!widget || !numberEntry(widget, "Tx", &tx) || !numberEntry(widget, "Ty", &ty))
        return 0;
    int rc = translate(page, first, -tx, -ty);
    // Removing the entries, even after a failed move, makes a second call do nothing instead of
    // shifting the objects again.
    ipDictDelete(widget, ipNameIntern("Tx"));
    ipDictDelete(widget, ipNameIntern("Ty"));
    return rc;
}

int ipVisIsFormControl(const IPVis* vis)
{
    return vis && vis->kind == IP_VIS_GROUP && static_cast<const IPVisGroup*>(vis)->groupKind == IP_GROUP_INTERACTIVE;
}

IPDict* ipVisFormControlWidget(const IPVis* vis)
{
    // Tested before the unchecked cast below, so the field member is read only from a group with
    // this record code.
    if (!ipVisIsFormControl(vis) || static_cast<const IPVisGroup*>(vis)->recordCode != IP_VIS_INTERACTIVE_FORM)
        return nullptr;
    auto* field = static_cast<IPField*>(static_cast<const IPVisFieldGroup*>(vis)->field);
    return field ? field->widget : nullptr;
}

OLKRect ipVisUnionBounds(const IPVis* first)
{
    OLKRect out {};
    bool any = false;
    for (const IPVis* v = first; v; v = v->next) {
        // The first box is taken as it is, which keeps the zero rectangle out of the union: boxes
        // from 10 to 20 and from 30 to 50 give 10 to 50. An empty list returns the zero rectangle.
        OLKRect r = rectNormalised(&v->bbox);
        if (any)
            rectJoin(&out, &out, &r);
        else
            out = r;
        any = true;
    }
    return out;
}
