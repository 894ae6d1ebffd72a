// Showing and hiding the marker characters (paragraph marks, line breaks,
// tabs, position spaces) of a chain of text lines.
#include "iptlclip.h"

#include "ipsettings.h"
#include "iptext.h"
#include "iptline.h"
#include "ipvisual.h"

namespace {

// Every line of the chain: markers get the render mode, every character the
// shown-invisibles bit set or cleared.
void invisiblesApply(TLine* line, int markerMode, bool shown)
{
    for (TLine* l = ipTLGetFirst(line); l; l = l->next) {
        for (int i = 0; i < l->numChars; i++)
            if (ipTLCharIsMarker(l, i))
                ipTextSetRenderMode(l->chars[i], markerMode);
        ipTLSetShowInvisibles(l, shown ? 1 : 0);
    }
}

} // namespace

void ipTLShowInvisibles(TLine* line)
{
    if (!line || !ipGetShowInvisibles())
        return;
    invisiblesApply(line, 0, true);
}

void ipTLHideInvisibles(TLine* line)
{
    if (!line)
        return;
    invisiblesApply(line, 3, false);
}
