// Paragraph and line operations over a text selection: paragraph attributes
// over every touched paragraph, indents, line limits, change stamps, the
// galleys a selection runs through, and marking lines for the next reflow.
#include "iptlselect.h"

#include "global/core/diag.h"
#include "iptline.h"
#include "iptlreplace.h"
#include "iptlstyle.h"

void ipTLSelectMarkLinesChanged(TLSelection* selection)
{
    if (!selection)
        return;
    int startIndex = 0, lastIndex = 0;
    TLine* line = ipTLSelectGetStart(selection, &startIndex);
    TLine* lastLine = ipTLGetLineOfChar(selection->line, reinterpret_cast<IPVis*>(selection->last), &lastIndex);
    if (!line || !lastLine)
        return;
    if (ipTLSelectRelayout(selection, nullptr))
        olkClearError();
    for (; line; line = line->next, startIndex = 0) {
        if (line->numChars > startIndex) {
            line->fontSize = ipTLComputeFontSize(line);
            ipTLComputeBBox(line);
            line->needsLayout = 1;
            line->changed = 1;
        }
        if (line == lastLine)
            break;
    }
}
