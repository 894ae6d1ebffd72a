// Redaction of selected text: the characters are blanked and a bar is drawn
// over their place.
#include "iptldecorate.h"

#include <cstdlib>

#include "global/core/diag.h"
#include "global/text/istr.h"
#include "ipdoc.h"
#include "ippage.h"
#include "ipsettings.h"
#include "iptext.h"
#include "iptline.h"
#include "iptlselect.h"
#include "iptlundo.h"
#include "ipvisual.h"

namespace {

struct RedactWalk {
    IPSelect* sel;
    bool record;
    float largest;
};

int redactChar(IPVisText* t, TLine*, int, void* context)
{
    auto* c = static_cast<RedactWalk*>(context);
    // Tabs, line feeds and line breaks lay the text out: they stay.
    if (t->textFlags & IP_TEXT_MARKER)
        return 0;
    if (c->record)
        if (int rc = ipTLUndoSaveTextRun(c->sel, t))
            return rc;
    if (t->chars) {
        CharRecord* r = t->chars->records();
        for (int i = 0; i < t->chars->count; ++i)
            r[i].unicode = r[i].code = 0xFFFE;
    }
    if (t->fontSize > c->largest)
        c->largest = t->fontSize;
    return 0;
}

} // namespace

int ipTLRedactSelection(TLSelection* selection)
{
    TLine* line = selection ? ipTLSelectGetStart(selection, nullptr) : nullptr;
    if (!line || !line->page || !line->page->doc)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "Nothing selected to redact");
    IPDoc* doc = line->page->doc;
    RedactWalk walk {ipDocGetSelection(doc), ipDocTLUndoOn(doc) != 0, 0.0f};
    if (int rc = ipTLSelectEnumChars(selection, redactChar, &walk))
        return rc;
    TextDecoration on;
    ipTDInit(&on);
    on.part[IP_TD_STRIKE].on = 1;
    on.part[IP_TD_STRIKE].mixed = uint8_t(~IP_TD_MIXED_ON);
    if (int rc = ipTLSelectSetDecoration(selection, &on, IP_TD_STRIKE))
        return rc;
    TextDecoration* d = ipTLSelectGetCommonDecoration(selection, IP_TD_STRIKE);
    if (!d)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    d->part[IP_TD_STRIKE].mixed = 0;
    ipTDSetWidth(d, IP_TD_STRIKE, 1.1f * walk.largest);
    ipTDSetAutoWidth(d, IP_TD_STRIKE, 0);
    ipTDSetLabel(d, ipGetRedactText());
    if (const IPColour* colour = ipGetRedactCol()) {
        ipTDSetColour(d, IP_TD_STRIKE, colour);
        ipTDSetAutoColour(d, IP_TD_STRIKE, 0);
    }
    // Each character keeps its own offset: a mixed offset is left as it is.
    int rc = ipTLSelectSetDecoration(selection, d, IP_TD_STRIKE);
    std::free(d);
    return rc;
}
