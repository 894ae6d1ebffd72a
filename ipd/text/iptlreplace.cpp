// Inserting and replacing text in editable text lines: strings, styled
// tokens, pasted characters and replace requests with their log.
#include "iptlreplace.h"
#include "iptlprepare.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkerrors.h"
#include "global/core/olkmalloc.h"
#include "ipcolour.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipfont.h"
#include "ipfontlist.h"
#include "ipmatrix.h"
#include "ipnametree.h"
#include "ippage.h"
#include "ipselect.h"
#include "ipsettings.h"
#include "ipstyle.h"
#include "iptext.h"
#include "iptlclip.h"
#include "iptldecorate.h"
#include "iptledit.h"
#include "iptlgalley.h"
#include "iptline.h"
#include "iptlinsert.h"
#include "iptlselect.h"
#include "iptlstyle.h"
#include "iptlundo.h"
#include "ipvisual.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>
#include <vector>

namespace {

// Gives null as soon as one link from line to page to document is missing; ipTLPasteChars tests
// for that before it asks whether recording is suspended.
IPSelect* replaceStoreOf(TLine* line)
{
    return line && line->page && line->page->doc ? ipDocGetSelection(line->page->doc) : nullptr;
}

// Stamps the character at index with the document's change number without
// recording the stamp: the insertion's own steps take it back.
void replaceStampQuietly(TLine* line, int index)
{
    IPSelect* sel = replaceStoreOf(line);
    // The two suspend calls must stay paired around the stamp. Without the second one, recording
    // would stay off for the edits that follow.
    ipSelectUndoSuspend(1, sel);
    ipTLStampChange(line, index);
    ipSelectUndoSuspend(0, sel);
}

// A colour of family 0 takes the paint away.
void replaceColourChar(IPVisText* c, IPPage* page, const IPColour* fill, const IPColour* stroke)
{
    // A null pointer means "leave this paint alone", which differs from a colour of family 0. Fill
    // and stroke are decided separately.
    if (fill) {
        if (fill->family != IP_COLOUR_NONE)
            ipVisSetFillColour(c, page, fill, 2, 0);
        else
            ipVisRemoveFill(c);
    }
    if (stroke) {
        if (stroke->family != IP_COLOUR_NONE)
            ipVisSetStrokeColour(c, page, stroke, 0);
        else
            ipVisRemoveStroke(c);
    }
}

// Only markers count: an ordinary character whose code happens to be 10, 13 or 1 gives false.
bool replaceIsBreakMarker(TLine* line, int index)
{
    if (!ipTLCharIsMarker(line, index))
        return false;
    int u = ipTLGetUnichar(line, index);
    return u == 10 || u == 13 || u == 1;
}

} // namespace

// Returns the number of characters added, or -1 on failure. Null or empty text adds nothing and
// returns 0, though the page is still marked as edited.
int ipTLInsertStr(TLine* line, int index, const IChar* text, IPFont* font, float size, const IPColour* fill,
    const IPColour* stroke)
{
    if (!line || !line->page)
        return -1;
    IPPage* page = line->page;
    // The characters-added counter is shared, so its old value is kept here, the counter is zeroed
    // before each insertion to read that insertion's own share, and the sum is written back at the
    // end. With 5 before and two insertions of one character each, it ends at 7 and the function
    // returns 2.
    int addedBefore = ipGetCharsAdded();
    ipResetMissingChars(0);
    // The snapshots have to come before the first insertion, so that they hold the chain as it
    // was.
    if (ipTLRecordChainSnapShots(line))
        return -1;
    int total = 0;
    for (const IChar* p = text; p && *p; p++) {
        ipSetCharsAdded(0);
        if (ipTLInsertChar(line, index, *p, font, size, nullptr, nullptr)) {
            // Characters inserted before the failure stay in the line, so the counter still
            // includes them even though the result is -1.
            ipSetCharsAdded(addedBefore + total);
            return -1;
        }
        int added = ipGetCharsAdded();
        replaceStampQuietly(line, index);
        // One insertion may add more than one character, so all of them are painted. The second
        // bound keeps the loop inside this line's array when fewer characters than were added
        // follow index.
        if (fill || stroke)
            for (int k = 0; k < added && index + k < line->numChars; k++)
                replaceColourChar(line->chars[index + k], page, fill, stroke);
        index += added;
        total += added;
    }
    ipSetCharsAdded(addedBefore + total);
    ipPageSetEdited(page);
    return total;
}

// Returns 0 on success and an error code otherwise, not a count as ipTLInsertStr does. A negative
// index or a line without a page is ignored with 0, and an index past the end is moved to the end.
int ipTLPasteChars(TLine* line, int index, const TLCopy* copied)
{
    if (!line || index < 0 || !line->page)
        return 0;
    if (ipTLRecordChainSnapShots(line))
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPPage* page = line->page;
    IPSelect* sel = replaceStoreOf(line);
    index = std::min(index, line->numChars);
    int from = index;
    for (int32_t i = 0; copied && i < copied->count; i++) {
        IPVisText* source = copied->entries[i];
        if (!source) {
            // A line break of the copied text: a space, unless a paragraph
            // mark or line break went just before.
            if (index > 0 && replaceIsBreakMarker(line, index - 1))
                continue;
            // The counter is zeroed so that index advances by what this insertion really added.
            ipSetCharsAdded(0);
            if (ipTLInsertChar(line, index, 32, nullptr, 0, nullptr, nullptr))
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            index += ipGetCharsAdded();
            continue;
        }
        IPVisText* object = source;
        // The source object itself goes into the line only when the copy does not ask for clones
        // and the object lies in this page's arena. Otherwise a clone is made for this line.
        if (copied->cloneOnPaste || !olkChainContains(page->arena, source)) {
            // The raw character code setting is kept across the cloning and put back before the
            // null test, so the failure path restores it too.
            int raw = ipGetRawCharCodes();
            int code = source->chars && source->chars->count > 0 ? source->chars->records()[0].code : 0;
            object = ipTLCloneChar(line, source, -1, static_cast<IPFont*>(source->font), nullptr, nullptr,
                code, (source->runFlags & IP_RUN_UNICODE) ? 1 : 0);
            ipSetRawCharCodes(raw);
            if (!object)
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        }
        // The origin of the character before the insertion point (the
        // line's first at index 0, the line's start in an empty line);
        // insertion lays the line out from there.
        if (line->numChars > 0) {
            const IPVisText* model = line->chars[index > 0 ? index - 1 : 0];
            // Only the position is taken over; the scale and rotation parts of the matrix remain
            // the pasted object's own.
            object->textMatrix.e = model->textMatrix.e;
            object->textMatrix.f = model->textMatrix.f;
        } else {
            object->textMatrix.e = line->startX;
            object->textMatrix.f = line->baseline;
        }
        if (int rc = ipTLInsertCharObj(line, index, object))
            return rc;
        // The step is recorded only once the object is in the line, and not at all while recording
        // is suspended or when the line has no selection store.
        if (sel && !ipSelectUndoIsSuspended(sel))
            if (int rc = ipTLRecordEdit(TL_STEP_INSERT, line, index, object))
                return rc;
        index++;
    }
    // Stamping waits until everything is in. It covers the half-open range from the first pasted
    // index up to index: pasting three objects at 4 stamps 4, 5 and 6.
    for (int k = from; k < index && k < line->numChars; k++)
        replaceStampQuietly(line, k);
    ipPageSetEdited(page);
    return 0;
}

namespace {

// The pen after a character: where a following character would start.
OLKPoint replaceEndOf(IPVisText* t)
{
    // Layout advances a copy, so the character's own matrix is untouched. A layout failure is not
    // passed on: its error is cleared and the point is read from the copy.
    IPMatrix end = t->textMatrix;
    if (ipTextLayout(reinterpret_cast<IPVis*>(t), nullptr, &end))
        olkClearError();
    return {end.e, end.f};
}

// Average character and word spacing of the selected characters, in
// thousandths of each character's spacing size.
void replaceAvgSpacing(TLSelection* selection, float* charSpace, float* wordSpace)
{
    // Dividing by the spacing size makes characters of different sizes comparable: a spacing of
    // 0.5 at size 10 and one of 1.0 at size 20 both count as 50, so their average is 50. Markers
    // are left out, and a selection with nothing to count gives 0 for both results.
    double cs = 0, ws = 0;
    int n = 0;
    int index = 0, lastIndex = 0;
    TLine* line = ipTLSelectGetStart(selection, &index);
    TLine* lastLine = ipTLGetLineOfChar(selection->line, selection->last, &lastIndex);
    // The first line is walked from the selection's start and each later one from 0. Lines before
    // the last run to their end, and the last one stops at the selection's last character.
    for (; line && lastLine; line = line->next, index = 0) {
        int to = line == lastLine ? lastIndex : line->numChars - 1;
        for (int i = index; i <= to && i < line->numChars; i++) {
            IPVisText* t = line->chars[i];
            if (ipTLCharIsMarker(line, i))
                continue;
            float size = ipTextGetSpacingSize(t);
            cs += t->charSpace * 1000.0 / size;
            ws += t->wordSpace * 1000.0 / size;
            n++;
        }
        if (line == lastLine)
            break;
    }
    *charSpace = n ? static_cast<float>(cs / n) : 0;
    *wordSpace = n ? static_cast<float>(ws / n) : 0;
}

// Gives every selected character the spacing (thousandths of its spacing size).
// Used on newly inserted text, which undo takes away whole.
void replaceSetSpacing(TLSelection* selection, float charSpace, float wordSpace)
{
    int index = 0, lastIndex = 0;
    TLine* line = ipTLSelectGetStart(selection, &index);
    TLine* lastLine = ipTLGetLineOfChar(selection->line, selection->last, &lastIndex);
    for (; line && lastLine; line = line->next, index = 0) {
        int to = line == lastLine ? lastIndex : line->numChars - 1;
        for (int i = index; i <= to && i < line->numChars; i++) {
            IPVisText* t = line->chars[i];
            if (ipTLCharIsMarker(line, i))
                continue;
            // Turns the relative value back into a distance, the reverse of replaceAvgSpacing: 50
            // at a spacing size of 12 gives 0.6.
            t->charSpace = charSpace * ipTextGetSpacingSize(t) / 1000.0f;
            t->wordSpace = wordSpace * ipTextGetSpacingSize(t) / 1000.0f;
        }
        if (line == lastLine)
            break;
    }
}

// A missing name means 'L', while a name that is not in the table gives 0, which ipTLSelectReplace
// treats like 'C'.
int replaceAlignFromName(const char* name)
{
    if (!name)
        return 'L';
    static const struct {
        const char* name;
        int code;
    } names[] = {{"Start", 'L'}, {"Center", 'C'}, {"End", 'R'}, {"Justify", 'F'}};
    for (const auto& n : names)
        if (!std::strcmp(n.name, name))
            return n.code;
    return 0;
}

// Rotates the point in place around the origin, with the angle in radians: a quarter turn takes
// (1, 0) to (0, 1). Both results are computed before either is stored, since each needs the old x
// and y.
void replaceRotate(float angle, float* x, float* y)
{
    float c = std::cos(angle), s = std::sin(angle);
    float nx = *x * c - *y * s;
    float ny = *x * s + *y * c;
    *x = nx;
    *y = ny;
}

} // namespace

// The list ends at the first token whose character is 0; that token is not counted, and a null
// list counts as empty.
int ipTLTokenCount(const ReplaceToken* tokens)
{
    int n = 0;
    while (tokens && tokens[n].character)
        n++;
    return n;
}

// Works like ipTLInsertStr, with the same result and the same handling of the counter, but each
// token brings its own font, size, colours and style. The style can only be applied after the
// insertion, because it needs the character object in the line.
int ipTLInsertTokens(TLine* line, int index, const ReplaceToken* tokens)
{
    if (!line || !line->page)
        return -1;
    IPPage* page = line->page;
    ipResetMissingChars(0);
    if (ipTLRecordChainSnapShots(line))
        return -1;
    int addedBefore = ipGetCharsAdded();
    int total = 0;
    for (const ReplaceToken* t = tokens; t && t->character; t++) {
        bool paraEnd = t->character == 10;
        ipSetCharsAdded(0);
        // A paragraph mark goes in without font or colours. For other tokens the fill is passed in
        // any case, the stroke only when it has a colour family.
        int rc = paraEnd ? ipTLInsertChar(line, index, 10, nullptr, t->size, nullptr, nullptr)
                         : ipTLInsertChar(line, index, t->character, t->font, t->size, &t->fill,
                             t->stroke.family != IP_COLOUR_NONE ? &t->stroke : nullptr);
        if (rc) {
            ipSetCharsAdded(addedBefore + total);
            return -1;
        }
        int added = ipGetCharsAdded();
        if (index >= 0 && index < line->numChars) {
            ipTLStampChange(line, index);
            // A style the attribute layer cannot set yet leaves the
            // character as inserted; the text itself is in.
            OLKErrorState kept;
            // The result of the styling is ignored on purpose, so the error state is put back as
            // well; otherwise a style failure would look like a failure of the insertion.
            olkErrorSave(&kept);
            ipTLApplyTokenStyle(line, line->chars[index], t);
            olkErrorRestore(&kept);
        }
        index += added;
        total += added;
    }
    ipSetCharsAdded(addedBefore + total);
    ipPageSetEdited(page);
    return total;
}

// A paragraph mark takes only its alignment from the token; any other character gets decorations,
// bold and italic, and then its vertical position. Missing arguments, or a character not found in
// the text, count as nothing to do.
int ipTLApplyTokenStyle(TLine* line, IPVisText* character, const ReplaceToken* token)
{
    if (!line || !character || !token)
        return 0;
    int index = 0;
    // The character is looked up again, so the steps below work on the line that holds it and not
    // simply on the one passed in.
    TLine* at = ipTLGetLineOfChar(line, reinterpret_cast<IPVis*>(character), &index);
    if (!at)
        return 0;
    if (token->character == 10) {
        uint16_t f = token->flags;
        // The first flag that matches wins, in the order start, centre, end, justify. A token with
        // none of them gives start.
        int code = (f & IP_RT_ALIGN_START) ? 'L'
            : (f & IP_RT_ALIGN_CENTER)     ? 'C'
            : (f & IP_RT_ALIGN_END)        ? 'R'
            : (f & IP_RT_ALIGN_JUSTIFY)    ? 'F'
                                           : 'L';
        // The inserted mark's own paragraph, not the line's last one.
        if (character->props.type != IPOBJ_DICT)
            return OLK_SET_ERROR(OLK_E_RANGE, "The paragraph has no attributes");
        IPObj name;
        ipObjSetName(ipStyleAlignToName(code), &name);
        return ipTLParaDictPut(at, character->props.v.dict, character, "TextAlign", &name);
    }
    // The rest on a one-character selection of the inserted character.
    TLSelection one {at, character, character, 1};
    int rc = 0;
    // Decorations: switched on by the flag, off when present without it.
    const struct {
        uint16_t flag;
        int part;
    } decorations[] = {{IP_RT_UNDERLINE, IP_TD_UNDERLINE}, {IP_RT_STRIKEOUT, IP_TD_STRIKE}};
    // The first failure stops the remaining steps. A token with only the underline flag switches
    // underline on; the character then carries a decoration, so the next round switches strikeout
    // off.
    for (const auto& d : decorations) {
        if (!rc && (token->flags & d.flag))
            rc = ipTLSelectSwitchDecoration(&one, d.part, 1);
        else if (!rc && character->decoration)
            rc = ipTLSelectSwitchDecoration(&one, d.part, 0);
    }
    if (!rc) {
        int ok = 1;
        // The mask names both style bits, so a token with neither flag asks for plain text instead
        // of leaving the inserted style as it is.
        rc = ipTLSelectSetFontStyle(nullptr, &one, IP_STYLE_BOLD_ITALIC,
            ((token->flags & IP_RT_BOLD) ? IP_STYLE_BOLD : 0) | ((token->flags & IP_RT_ITALIC) ? IP_STYLE_ITALIC : 0),
            &ok);
    }
    if (rc)
        return rc;
    // Reduces rise and flags to a direction: 1 for raised, -1 for lowered, 0 for the baseline. The
    // raised test comes first, so a rise of -2 together with the superscript flag gives 1.
    int wanted = (token->rise > 0 || (token->flags & IP_RT_SUPERSCRIPT)) ? 1
        : (token->rise < 0 || (token->flags & IP_RT_SUBSCRIPT))          ? -1
                                                                         : 0;
    // Only the direction is compared: a character already raised by 5 is left alone when the token
    // asks for 3.
    if ((wanted > 0 && character->rise > 0) || (wanted < 0 && character->rise < 0))
        return 0;
    if (wanted == 0 && character->rise == 0)
        return 0;
    return ipTLSelectSetTextPosition(&one, wanted);
}

// Lays out the selected part of each line again. If matrixOut is given, it receives the matrix
// after the last character laid out: entries 4 and 5 are the end point, entries 0 and 1 the text's
// direction. It is left untouched when nothing was laid out, so the caller should fill it
// beforehand.
int ipTLSelectRelayout(TLSelection* selection, float* matrixOut)
{
    int index = 0, lastIndex = 0;
    TLine* line = ipTLSelectGetStart(selection, &index);
    TLine* lastLine = selection ? ipTLGetLineOfChar(selection->line, selection->last, &lastIndex) : nullptr;
    IPVisText* lastDone = nullptr;
    for (; line && lastLine; line = line->next, index = 0) {
        int to = line == lastLine ? lastIndex : line->numChars - 1;
        if (index <= to && index < line->numChars) {
            // A range that begins inside a line continues where the character before it ends; one
            // that begins at index 0 starts from the line's own start and baseline.
            OLKPoint pen;
            if (index > 0)
                pen = replaceEndOf(line->chars[index - 1]);
            else
                pen = {line->startX, line->baseline};
            ipTLRepositionRange(line, index, to, &pen);
            lastDone = line->chars[std::min(to, line->numChars - 1)];
        }
        if (line == lastLine)
            break;
    }
    if (matrixOut && lastDone) {
        IPMatrix end = lastDone->textMatrix;
        if (ipTextLayout(reinterpret_cast<IPVis*>(lastDone), nullptr, &end))
            olkClearError();
        const float m[6] = {end.a, end.b, end.c, end.d, end.e, end.f};
        std::memcpy(matrixOut, m, sizeof m);
    }
    return 0;
}

// Changes the existing characters without replacing them. Size 0, weight -1 and null pointers mean
// "leave as it is". The first step that fails ends the function, and the steps done before it are
// not taken back here.
int ipTLSelectReplaceAttribs(TLSelection* selection, IPReplaceInfo* request)
{
    if (!selection || !request)
        return 0;
    IPVis* galley = selection->line ? selection->line->galley : nullptr;
    if (request->size != 0)
        if (int rc = ipTLSelectSetSize(selection, request->size))
            return rc;
    // A family name takes precedence over a font object; the font is looked at only when the name
    // is null or empty.
    if (request->familyName && *request->familyName) {
        int changed = 0;
        if (ipTLSelectSetFamily(selection, request->familyName, &changed))
            return OLK_SET_ERROR(50, "Some of the characters are unavailable in the target font family");
        if (changed && galley)
            ipTLGalleySetChanged(galley);
    } else if (request->font) {
        // Tested before anything is set, so a font lacking some of the characters leaves the
        // present font in place.
        if (!ipTLSelectCanUseFont(selection, request->font))
            return OLK_SET_ERROR(50, "Some of the characters are unavailable in the target font");
        int changed = 0;
        if (int rc = ipTLSelectSetFont(selection, request->font, nullptr, 0, &changed))
            return rc;
        if (changed) {
            if (galley)
                ipTLGalleySetChanged(galley);
            if (selection->line && selection->line->page)
                ipTLNoteOffDiscFont(selection->line->page->doc, request->font, request->fontName);
        }
    }
    // The weight is a set of style bits, in which 0 is a real request for neither bold nor italic.
    // That is why -1 stands for "not given".
    if (request->weight != -1) {
        int ok = 1;
        IPDoc* doc = selection->line && selection->line->page ? selection->line->page->doc : nullptr;
        if (int rc = ipTLSelectSetFontStyle(doc, selection, IP_STYLE_BOLD_ITALIC, request->weight, &ok))
            return rc;
        // The call can succeed and still report through ok that the style is unavailable, so both
        // results have to be tested.
        if (!ok)
            return OLK_SET_ERROR(15, "Some of the characters are unavailable in the target font weight: %s",
                ipFontStyleGetName(request->weight));
        if (galley)
            ipTLGalleySetChanged(galley);
    }
    // The request to remove the paint wins over a colour given at the same time; the stroke below
    // follows the same rule.
    if (request->noFill) {
        if (int rc = ipTLSelectRemoveFill(selection))
            return rc;
    } else if (request->fill) {
        if (int rc = ipTLSelectSetFillColour(selection, request->fill, 0))
            return rc;
    }
    if (request->noStroke) {
        if (int rc = ipTLSelectRemoveStroke(selection))
            return rc;
    } else if (request->stroke) {
        if (int rc = ipTLSelectSetStrokeColour(selection, request->stroke, 0))
            return rc;
    }
    return 0;
}

// With text or tokens, the new characters go in first, the old ones are deleted, and the selection
// is moved to the new ones; otherwise only attributes change. Spacing, layout and alignment
// follow, and the result is logged in the request. On return the caller's selection describes the
// replaced text.
int ipTLSelectReplace(TLSelection* selection, IPReplaceInfo* request)
{
    if (!selection || !request)
        return 0;
    // Preparation has to come before the start and end are looked up, so that the indexes below
    // belong to the prepared chain.
    if (ipGetPrepareReplace())
        if (int rc = ipTLPrepareChainForEdit(selection->line))
            return rc;
    int startIndex = 0, endIndex = 0;
    TLine* startLine = ipTLSelectGetStart(selection, &startIndex);
    TLine* endLine = ipTLSelectGetEnd(selection, &endIndex);
    if (!startLine || !endLine)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "The selection's text is gone");
    int length = ipTLSelectGetLength(selection);
    float avgChar = 0, avgWord = 0;
    // Spacing and end point are measured now because the old characters may be gone by the time
    // they are needed.
    replaceAvgSpacing(selection, &avgChar, &avgWord);
    bool oneLine = startLine == endLine;
    OLKPoint oldEnd = {0, 0};
    if (oneLine && selection->last)
        oldEnd = replaceEndOf(selection->last);

    IPVisText* firstNew = nullptr;
    if (request->text || request->tokens) {
        // Rewrites the request's own colour so that replaceColourChar removes the paint. The
        // change stays in the caller's request.
        if (request->noFill && request->fill)
            request->fill->family = IP_COLOUR_NONE;
        if (request->noStroke && request->stroke)
            request->stroke->family = IP_COLOUR_NONE;
        // Limits tight spacing on the last old character before the insertion: -0.2 becomes -0.06,
        // while -0.03 stays.
        if (selection->last && selection->last->charSpace < -0.06f)
            selection->last->charSpace = -0.06f;
        // Tokens win when both tokens and text are given. Inserting before deleting means that a
        // failed insertion returns while the old text is still there.
        int added = request->tokens ? ipTLInsertTokens(endLine, endIndex, request->tokens)
                                    : ipTLInsertStr(endLine, endIndex, request->text, request->font,
                                        request->size, request->fill, request->stroke);
        if (added < 0)
            return olkErrorOr(OLK_E_INVALID_ARGUMENT);
        // The object is remembered, not its index, because the deletion shifts the indexes. When
        // characters 4 to 6 are replaced and the new text goes in at 7, its first character is
        // afterwards found at 4.
        if (added > 0 && endIndex < endLine->numChars)
            firstNew = endLine->chars[endIndex];
        if (int rc = ipTLSelectDelete(selection))
            return rc;
        // From here on length counts the new characters; the alignment step below uses it to find
        // the end of its range.
        length = added;
        if (firstNew) {
            int at = 0;
            TLine* line = ipTLGetLineOfChar(endLine, reinterpret_cast<IPVis*>(firstNew), &at);
            if (!line || !ipTLSelectFromCount(line, at, added, selection))
                return olkErrorOr(OLK_E_INVALID_ARGUMENT);
            if (line->page)
                ipTLNoteOffDiscFont(line->page->doc, static_cast<IPFont*>(firstNew->font), request->fontName);
        } else {
            // Nothing went in: the selection shrinks to where the text was.
            selection->first = selection->last = nullptr;
            selection->length = 0;
        }
    } else if (int rc = ipTLSelectReplaceAttribs(selection, request)) {
        return rc;
    }

    if (length > 0 && selection->first) {
        bool fresh = firstNew != nullptr;
        // Spacing is written straight onto the characters only where undo
        // takes the characters away whole.
        if (fresh || request->useCharSpace || request->useWordSpace) {
            // Spacing given in the request is used as it is; otherwise the new text takes over the
            // average of the old. Both are in thousandths of the spacing size.
            float cs = request->useCharSpace ? request->charSpace : avgChar;
            float ws = request->useWordSpace ? request->wordSpace : avgWord;
            if (fresh)
                replaceSetSpacing(selection, cs, ws);
            else if (int rc = ipTLSelectSetCharSpace(selection, request->reflowMode, cs, 0))
                return rc;
            else if (int rc2 = ipTLSelectSetWordSpace(selection, request->reflowMode, ws))
                return rc2;
        }
        // Starts as the identity because ipTLSelectRelayout writes here only if it laid out
        // something.
        float m[6] = {1, 0, 0, 1, 0, 0};
        ipTLSelectRelayout(selection, m);
        int at = 0;
        TLine* line = ipTLGetLineOfChar(selection->line, reinterpret_cast<IPVis*>(selection->first), &at);
        if (line && oneLine && request->reflowMode == IP_REPLACE_TEXT && request->align != 'L') {
            // Both end points are turned into the text's own direction, so that halving affects
            // only the shift along the line. For level text that ended at 200 and now ends at 180,
            // dx is 20: end alignment moves the new text by 20, centring by 10, which keeps the
            // end or the middle where it was.
            float angle = std::atan2(m[1], m[0]);
            float ox = oldEnd.x, oy = oldEnd.y, nx = m[4], ny = m[5];
            replaceRotate(-angle, &ox, &oy);
            replaceRotate(-angle, &nx, &ny);
            float dx = ox - nx, dy = oy - ny;
            if (request->align == 'C' || request->align == 0)
                dx /= 2;
            // The shift is turned back into page directions before it is added to the first
            // character's origin.
            replaceRotate(angle, &dx, &dy);
            OLKPoint pen = {selection->first->textMatrix.e + dx, selection->first->textMatrix.f + dy};
            ipTLRepositionRange(line, at, at + length - 1, &pen);
        }
        // The text stays where it now is: the gaps around the new text
        // become the line's spacing.
        if (line && oneLine && request->reflowMode == IP_REPLACE_TEXT)
            ipTLComputeSpacing(line);
    }
    // Logged even if nothing was inserted; the entry then has null first and last characters and a
    // length of 0.
    return ipReplaceInfoAddArea(request, selection);
}

// The memory comes zeroed, so only fields whose unset value is not 0 need a value here. The caller
// releases the request with ipReplaceInfoFree.
IPReplaceInfo* ipReplaceInfoCreate()
{
    auto* request = static_cast<IPReplaceInfo*>(olkcalloc(sizeof(IPReplaceInfo), "ipReplaceInfoCreate"));
    if (!request)
        return nullptr;
    request->weight = -1;
    request->log = new (std::nothrow) std::vector<ReplaceLogEntry>();
    if (!request->log) {
        // The request is given back here because the caller receives only null and could not free
        // it.
        std::free(request);
        OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "ipReplaceInfoCreate");
        return nullptr;
    }
    return request;
}

// The log was made with new and the request with an allocation call, so each needs its own kind of
// release. Fonts, colours and text the request points to are not freed here.
void ipReplaceInfoFree(IPReplaceInfo* request)
{
    if (!request)
        return;
    delete request->log;
    std::free(request->autoFit);
    std::free(request);
}

namespace {

int replaceAppend(IPReplaceInfo* request, const ReplaceLogEntry& entry)
{
    if (!request || !request->log)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No replace request");
    // Growing the vector can throw; the exception is turned into an error code here so that
    // callers need only test the result.
    try {
        request->log->push_back(entry);
    } catch (const std::bad_alloc&) {
        return OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "ipReplaceInfoAddArea");
    }
    return 0;
}

} // namespace

// Area entries have kind 1 and a count of -1, since they describe a selection. The entry copies
// the selection's pointers and not its text, so it is of use only while those lines and characters
// exist.
int ipReplaceInfoAddArea(IPReplaceInfo* request, const TLSelection* selection)
{
    ReplaceLogEntry e;
    e.kind = 1;
    e.count = -1;
    if (selection) {
        e.selLine = selection->line;
        e.selFirst = selection->first;
        e.selLast = selection->last;
        e.selLength = selection->length;
    }
    return replaceAppend(request, e);
}

// Found entries have kind 2 and describe a place by line, start index and count; the selection
// fields are not set.
int ipReplaceInfoAddFound(IPReplaceInfo* request, TLine* line, void* item, int startIndex, int count)
{
    ReplaceLogEntry e;
    e.kind = 2;
    e.startIndex = startIndex;
    e.count = count;
    e.line = line;
    e.item = item;
    return replaceAppend(request, e);
}

int ipReplaceInfoGetCount(const IPReplaceInfo* request)
{
    return request && request->log ? static_cast<int>(request->log->size()) : 0;
}

// Points into the log itself, so the pointer must not be kept across a later append or
// ipReplaceInfoClear. A null request has a count of 0, which puts every index out of range.
const ReplaceLogEntry* ipReplaceInfoGetEntry(const IPReplaceInfo* request, int index)
{
    if (index < 0 || index >= ipReplaceInfoGetCount(request))
        return nullptr;
    return &(*request->log)[static_cast<size_t>(index)];
}

void ipReplaceInfoClear(IPReplaceInfo* request)
{
    if (request && request->log)
        request->log->clear();
}

// Reads reflow mode and alignment back from the characters' properties. Each is taken over only if
// the whole selection agrees on it; otherwise the request keeps its value.
void ipReplaceInfoReadCharAttrs(TLSelection* selection, IPReplaceInfo* request)
{
    if (!selection || !request || !selection->first)
        return;
    int index = 0, lastIndex = 0;
    TLine* line = ipTLSelectGetStart(selection, &index);
    TLine* lastLine = ipTLGetLineOfChar(selection->line, selection->last, &lastIndex);
    if (!line || !lastLine || index < 0 || index >= line->numChars)
        return;
    // Null stands both for a missing property and for one that is not a name.
    auto nameOf = [](IPVisText* t, const char* key) -> const char* {
        IPObj* value = ipVisGetProp(reinterpret_cast<IPVis*>(t), key);
        IPName* name = value ? ipObjGetName(value) : nullptr;
        return name ? ipNameGetStr(name) : nullptr;
    };
    const char* mode = nameOf(line->chars[index], "ReflowMode");
    const char* align = nameOf(line->chars[index], "Align");
    if (!mode && !align && !ipVisGetProp(reinterpret_cast<IPVis*>(line->chars[index]), "ReflowMode"))
        return;
    // The two start differently: a missing mode never counts as agreement, while an alignment
    // missing from every character does, and replaceAlignFromName then turns it into 'L'.
    bool sameMode = mode != nullptr, sameAlign = true;
    for (; line; line = line->next, index = 0) {
        int to = line == lastLine ? lastIndex : line->numChars - 1;
        for (int i = index; i <= to && i < line->numChars; i++) {
            const char* m = nameOf(line->chars[i], "ReflowMode");
            const char* a = nameOf(line->chars[i], "Align");
            if (!m || !mode || std::strcmp(m, mode))
                sameMode = false;
            // The first test catches characters where only one side has a name; after it, a
            // non-null a means align is set too, so the comparison never gets a null.
            if ((a == nullptr) != (align == nullptr) || (a && std::strcmp(a, align)))
                sameAlign = false;
        }
        if (line == lastLine)
            break;
    }
    if (sameMode)
        request->reflowMode = ipReplaceModeFromName(mode);
    if (sameAlign)
        request->align = replaceAlignFromName(align);
}

// Numbers without a name of their own come out as "Text", whereas ipReplaceModeFromName turns
// unknown names into paragraph mode. The round trip therefore holds only for the three known
// modes.
const char* ipReplaceModeName(int mode)
{
    switch (mode) {
    case IP_REPLACE_LINE: return "Line";
    case IP_REPLACE_PARA: return "Para";
    default: return "Text";
    }
}

int ipReplaceModeFromName(const char* name)
{
    if (name && !std::strcmp(name, "Text"))
        return IP_REPLACE_TEXT;
    if (name && !std::strcmp(name, "Line"))
        return IP_REPLACE_LINE;
    return IP_REPLACE_PARA;
}

const char* ipReplaceCaseName(int code)
{
    return code == 1 ? "Upper" : code == 2 ? "Lower" : "None";
}

// The match is exact, including case; null and unknown names give 0, the code ipReplaceCaseName
// writes as "None".
int ipReplaceCaseFromName(const char* name)
{
    if (name && !std::strcmp(name, "Upper"))
        return 1;
    if (name && !std::strcmp(name, "Lower"))
        return 2;
    return 0;
}

// Unlike the mode and case names, an unknown code here is an error with a null result, so callers
// must test it before using the string.
const char* ipReplaceEditTypeName(int code)
{
    if (code == 0)
        return "Single";
    if (code == 1)
        return "Multiple";
    OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "Unknown edit type requested");
    return nullptr;
}

// Leaves the choice for a null or unknown name to the caller and sets no error.
int ipReplaceEditTypeFromName(const char* name, int fallback)
{
    if (name && !std::strcmp(name, "Single"))
        return 0;
    if (name && !std::strcmp(name, "Multiple"))
        return 1;
    return fallback;
}

// Adds the font's family name to the document's list when the font's dictionary has an OffDisc
// entry and no installed font has that family. Nothing is returned: where no name can be added,
// the list stays as it was.
void ipTLNoteOffDiscFont(IPDoc* document, IPFont* font, const char* name)
{
    if (!document || !font || !font->dict || !ipDictFindEntryStr(font->dict, "OffDisc"))
        return;
    // This buffer must outlive the block below, because name may point into it until the family
    // name has been derived.
    char own[IP_FONT_NAME_SIZE] = {0};
    if (!name || !*name) {
        ipFontGetName(font, own, sizeof own);
        name = own;
    }
    char key[IP_FONT_NAME_SIZE] = {0};
    char family[IP_FONT_NAME_SIZE] = {0};
    ipFontNameGetFamilyName(font, key, name, family, 0);
    if (!family[0])
        return;
    int count = 0;
    IPFontListEntry* list = ipDocGetInstalledFontList(document, &count);
    for (int n = 0; list && n < count; n++) {
        // The returned name is this function's to free on every pass, so the comparison is made
        // before the release and only its result is kept.
        char* installed = ipFontListGetFamilyName(list, n);
        bool same = installed && !strcasecmp(installed, family);
        std::free(installed);
        if (same)
            return;
    }
    // The document's list of font names stays sorted and unique; it is kept
    // here directly because the document layer sits above this one.
    IChar* wide = istrdupc(family);
    if (!wide)
        return;
    IChar** first = document->fontNames;
    IChar** last = first + document->fontNameCount;
    // Finds the first entry not less than the new name, which is either the same name or the place
    // where it belongs. This relies on the list already being sorted by istrcmp.
    IChar** at = std::lower_bound(
        first, last, wide, [](const IChar* a, const IChar* b) { return istrcmp(a, b) < 0; });
    if (at != last && istrcmp(*at, wide) == 0) {
        std::free(wide);
        return;
    }
    // Kept as a number because the reallocation may move the array, which would leave at pointing
    // into the old one.
    size_t index = static_cast<size_t>(at - first);
    auto* grown = static_cast<IChar**>(std::realloc(
        document->fontNames, sizeof(IChar*) * (static_cast<size_t>(document->fontNameCount) + 1)));
    // A failed reallocation leaves the old array valid and still attached to the document, so only
    // the new name has to be released.
    if (!grown) {
        std::free(wide);
        OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "ipTLNoteOffDiscFont");
        return;
    }
    // The tail moves up by one, starting from its end, because source and target overlap. Adding B
    // to A, C gives index 1: C moves to slot 2 and B takes slot 1. The list then owns the new
    // string.
    std::move_backward(grown + index, grown + document->fontNameCount, grown + document->fontNameCount + 1);
    grown[index] = wide;
    document->fontNames = grown;
    document->fontNameCount++;
}
