// Services of the text lines that making a page editable needs.
#include "runway2/olkedittl.h"

#include "global/core/diag.h"
#include "ipfont.h"
#include "ipfontunicode.h"
#include "iptext.h"
#include "iptledit.h"
#include "iptline.h"
#include "iptlreflow.h"
#include "ipvisual.h"

#include <cmath>

namespace {

// A tab after the last character of a line that runs on into the next.
bool takesTabsAtEnd(TLine* line)
{
    return line && line->numChars > 0 && !ipTLEndsWithBreak(line);
}

} // namespace

int olkTextTabRunCount(const IPVisText* c)
{
    // A page that claims hundreds of tab points before one letter is no
    // table anyone typed: the count is held to what a line can use.
    constexpr int kMostTabsPerRun = 32;
    if (!c || (c->textFlags & IP_TEXT_MARKER) || !(c->runFlags & IP_RUN_TAB) || ipTextIsTabLeader(c))
        return 0;
    if (!(c->tabCount >= 1))
        return 0;
    return c->tabCount >= kMostTabsPerRun ? kMostTabsPerRun : static_cast<int>(std::lround(c->tabCount));
}

int olkTLineExpandTabRuns(TLine* line, int* inPrevious)
{
    if (inPrevious)
        *inPrevious = 0;
    if (!line)
        return 0;
    int inserted = 0;
    for (int i = 0; i < line->numChars; i++) {
        IPVisText* c = line->chars[i];
        int n = olkTextTabRunCount(c);
        if (n == 0)
            continue;
        c->runFlags = static_cast<uint16_t>(c->runFlags & ~IP_RUN_TAB);
        c->tabCount = 0;
        TLine* target = line;
        int at = i;
        if (i == 0 && takesTabsAtEnd(line->prev)) {
            target = line->prev;
            at = target->numChars;
            if (inPrevious)
                *inPrevious = 1;
        }
        for (int k = 0; k < n; k++)
            if (ipTLInsertChar(target, at + k, 9, nullptr, 0, nullptr, nullptr))
                return -1;
        ipTLSetChanged(target);
        if (target == line)
            i += n;
        inserted += n;
    }
    return inserted;
}

int olkTLChainExpandTabRuns(IPPage* page, TLine* first)
{
    (void)page;
    if (!first)
        return 0;
    int inserted = 0;
    bool intoPrevious = false;
    for (TLine* line = first; line; line = line->next) {
        if (line->numChars == 0)
            continue;
        int previous = 0;
        int n = olkTLineExpandTabRuns(line, &previous);
        if (n < 0)
            return -1;
        inserted += n;
        intoPrevious = intoPrevious || previous;
        // A line that took its own tabs is broken again by its alignment;
        // one that gave them to the line above leaves that to the reflow.
        if (n > 0 && !previous && ipTLReflowInPlace(line, line, 0) < 0)
            return -1;
    }
    if (inserted == 0)
        return 0;
    if (intoPrevious)
        for (TLine* line = first; line; line = line->next)
            ipTLSetChanged(line);
    if (ipTLReflowChain(first, nullptr))
        return -1;
    return inserted;
}

int olkTLineFixMissingGlyphs(TLine* line)
{
    if (!line)
        return 0;
    int changed = 0;
    for (int i = 1; i < line->numChars; i++) {
        IPVisText* c = line->chars[i];
        IPVisText* before = line->chars[i - 1];
        auto* font = static_cast<IPFont*>(c->font);
        auto* other = static_cast<IPFont*>(before->font);
        if (!font || !other || font == other || (c->textFlags & IP_TEXT_MARKER)
            || (before->textFlags & IP_TEXT_MARKER) || !c->chars || c->chars->count != 1
            || (ipFontGetTypeFlags(font) & IP_FONT_TYPE3))
            continue;
        const CharRecord& r = c->chars->records()[0];
        if (r.unicode == 0xFFFE || r.code == 0xFFFE || r.unicode < 33)
            continue;
        int missing = 0;
        float width = ipFontGetCharWidth(font, r.code, r.unicode, &missing, nullptr);
        if (width != 0 && !missing)
            continue;
        int code = ipFontUnicodeToCode(other, r.unicode);
        if (code < 0) {
            olkClearError();
            continue;
        }
        // The font block (font, name, size) and the paint block (colours
        // and render mode) of the character before.
        c->font = other;
        c->fontName = before->fontName;
        c->chars->records()[0].code = static_cast<uint16_t>(code);
        ipTextSetFontSize(c, ipTextGetSizeOf(before));
        c->fillColour = before->fillColour;
        c->strokeColour = before->strokeColour;
        c->renderMode = before->renderMode;
        changed++;
    }
    if (changed) {
        line->needsLayout = line->changed = 1;
        ipTLComputeBBox(line);
    }
    return changed;
}
