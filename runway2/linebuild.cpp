// Line building: the decision whether the next word of the reading order
// joins the page's current line, with the line's reference word and modal
// baseline, superscripts and subscripts kept on their line, small raised
// words placed in front of a line, text set along a curve, and vertical rules
// that keep words apart.
#include "runway2/linebuild.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/text/ichar.h"
#include "global/text/istr.h"
#include "ipdoc.h"
#include "ipgroup.h"
#include "ipmatrix.h"
#include "ippage.h"
#include "iptext.h"
#include "ipvisual.h"
#include "runway2/fontstats.h"
#include "runway2/lines.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/rules.h"
#include "runway2/runway.h"
#include "runway2/wordlist.h"
#include "runway2/zones.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

const float kLbTolerance = OLK_FLOAT_TOLERANCE;
// At most this many words take part in line building (one slot stays free).
const int kLbMaxWords = LINE_MAX_WORDS - 1;
// Units of line text; the last slot holds the terminating zero.
const int kLbMaxUnits = LINE_MAX_TEXT - 1;
// Objects looked at when two words are tested for sharing one sibling list.
const int kLbSiblingSteps = 256;
// Objects looked at between two clip-only words; beyond it something is
// taken to be drawn between them.
const int kLbDrawnSteps = 4096;
// Enclosing groups followed when two objects' Form groups are compared.
const int kLbAncestorDepth = 32;

const IChar kLbBullet = 0x2022;
const IChar kLbCloseQuote = 0x201D;

// The decisions are named by trace calls that write nothing; their arguments
// are never converted.
template <typename... Args> inline void lbTrace(const char*, const Args&...) { }

OLKDoc* lbDoc(const AnalysisLine* line)
{
    return line && line->page ? line->page->doc : nullptr;
}

float lbAngleLimit(const OLKPage* page)
{
    return static_cast<float>(olkPageLimit(page, RUNWAY_LIMIT_ANGLE_DIFF_LIMIT, 1)) / 10.0f;
}

// Angles in degrees compared the short way round, so that 179.9 and -179.9
// lie 0.2 apart.
double lbAngleDiff(double a, double b)
{
    double d = std::fmod(std::fabs(a - b), 360.0);
    return d > 180.0 ? 360.0 - d : d;
}

int lbUnits(const WordRecord* word)
{
    return word && word->text ? static_cast<int>(istrlen(word->text)) : 0;
}

int lbLineUnits(const AnalysisLine* line)
{
    return std::clamp(line->textLength, 0, kLbMaxUnits);
}

bool lbSingleSpace(const WordRecord* word)
{
    return word->text && word->text[0] == 0x20 && word->text[1] == 0;
}

IChar lbFirstUnit(const WordRecord* word)
{
    return word->text ? word->text[0] : 0;
}

bool lbHorizontal(const WordRecord* word)
{
    return std::fabs(word->quad.ll.y - word->quad.lr.y) <= kLbTolerance;
}

uint32_t lbDocSavedBox(const OLKDoc* doc)
{
    return doc && doc->ipDoc ? doc->ipDoc->galleyNode : 0;
}

// b stands before a in a's sibling list, at most kLbSiblingSteps back.
bool lbFollows(const IPVis* a, const IPVis* b)
{
    const IPVis* current = a;
    for (int i = 0; i < kLbSiblingSteps && current; i++) {
        IPVis* p = current->prev;
        if (!p || (ipVisIsGroup(p) && ipGroupGetFirstChild(p) == current))
            return false; // the head or the parent: the start of the list
        if (p == b)
            return true;
        current = p;
    }
    return false;
}

// Words of one line are nearly always neighbours in one sibling list; the
// walk to the parents is taken only when they are not.
bool lbSiblings(const IPVis* a, const IPVis* b)
{
    return a == b || lbFollows(a, b) || lbFollows(b, a);
}

// The page's parent index, or null (the parents are then walked to).
const IPVisParents* lbParents(const OLKPage* page)
{
    return page ? page->visParents : nullptr;
}

IPVis* lbFormGroup(const IPVisParents* parents, const IPVis* vis)
{
    for (IPVis* p = ipVisParentsGet(parents, vis); p; p = ipVisParentsGet(parents, p))
        if (ipVisIsFormGroup(p))
            return p;
    return nullptr;
}

// An object and its enclosing groups, the object first.
struct LbAncestors {
    const IPVis* items[kLbAncestorDepth];
    int count;
    bool ended;
};

// The first Form group among items 1 .. end - 1.
const IPVis* lbFormBelow(const LbAncestors& chain, int end)
{
    for (int i = 1; i < end; i++)
        if (ipVisIsFormGroup(chain.items[i]))
            return chain.items[i];
    return nullptr;
}

// The two objects have the same nearest Form group. The page's parent index
// finds the two groups at once. Without it, finding the parent of an object
// of a long list walks the whole list before it, so the two chains of groups
// are climbed in turn and compared where they first share a list: above it
// they are the same. Two words that each sit in a group of their own (a clip
// each) thus never walk the page's list.
bool lbSameFormGroup(const IPVisParents* parents, const IPVis* a, const IPVis* b)
{
    if (a == b)
        return true;
    if (parents)
        return lbFormGroup(parents, a) == lbFormGroup(parents, b);
    if (lbSiblings(a, b))
        return true;
    LbAncestors chains[2] = {{{a}, 1, false}, {{b}, 1, false}};
    for (int round = 0; !(chains[0].ended && chains[1].ended); round++) {
        int g = chains[round % 2].ended ? 1 - round % 2 : round % 2;
        LbAncestors& grow = chains[g];
        const LbAncestors& other = chains[1 - g];
        IPVis* p = grow.count < kLbAncestorDepth ? ipVisGetParent(grow.items[grow.count - 1]) : nullptr;
        if (!p) {
            grow.ended = true;
            continue;
        }
        grow.items[grow.count++] = p;
        for (int j = 0; j < other.count; j++) {
            if (!lbSiblings(p, other.items[j]))
                continue;
            // A group holding both is above the meeting; two siblings are below it.
            int shared = p == other.items[j] ? 1 : 0;
            return lbFormBelow(grow, grow.count - shared) == lbFormBelow(other, j + 1 - shared);
        }
    }
    return lbFormGroup(nullptr, a) == lbFormGroup(nullptr, b);
}

bool lbDifferentClip(const OLKPage* page, const IPVis* a, const IPVis* b)
{
    // Siblings share their clip; the index tells as much at once.
    const IPVisParents* parents = lbParents(page);
    return (parents || !lbSiblings(a, b)) && ipVisInDifferentClipWith(parents, a, b);
}

// Something drawn (selectable, and not text, a clip path, a group or a path
// without paint) that meets the rectangle.
bool lbDraws(const IPVis* v, const OLKRect* rect)
{
    if (!ipVisIsSelectable(v) || v->kind == IP_VIS_TEXT || ipVisIsClipPath(v) || ipVisIsGroup(v)
        || ipVisIsInvisiblePath(v))
        return false;
    if (!rect)
        return true;
    OLKRect box = rectNormalised(&v->bbox);
    return rectsIntersect(&box, rect) != 0;
}

// Walking back in drawing order from last: 1 when first is reached past a
// drawn object, 0 when reached without one, -1 when not reached.
int lbDrawnBefore(const OLKRect* rect, const IPVis* first, const IPVis* last)
{
    bool drawn = false;
    int steps = 0;
    for (IPVis* v = ipVisGetPrevInTree(last); v && steps < kLbDrawnSteps;
         v = ipVisGetPrevInTree(v), steps++) {
        if (v == first)
            return drawn ? 1 : 0;
        if (!drawn && lbDraws(v, rect))
            drawn = true;
    }
    return -1;
}

// An object is drawn between the two (in either order) over the media box;
// two objects too far apart to tell count as separated.
bool lbDrawnBetween(const OLKPage* page, const IPVis* a, const IPVis* b)
{
    const OLKRect* media = page ? &page->mediaBox : nullptr;
    int found = lbDrawnBefore(media, a, b);
    if (found < 0)
        found = lbDrawnBefore(media, b, a);
    return found != 0;
}

// The object tests of a word against the line's first word: layer, line
// breaks and line-start mark, clip-only text, form groups.
bool lbObjectsAgree(const OLKPage* page, const IPVis* lineVis, const IPVis* vis)
{
    if (ipVisGetLayer(lineVis) != ipVisGetLayer(vis))
        return false;
    if (ipTextGetLineBreaks(vis) >= 1 || ipTextGetLineStart(vis))
        return false;
    bool lineClip = ipTextGetRenderMode(lineVis) == 7, clip = ipTextGetRenderMode(vis) == 7;
    if (lineClip || clip)
        return lineClip && clip && ipTextGetClipGroup(lineVis) == ipTextGetClipGroup(vis)
            && !lbDrawnBetween(page, lineVis, vis);
    return lbSameFormGroup(lbParents(page), lineVis, vis);
}

// The last word without a script mark, else the first word.
WordRecord* lbReferenceWord(const AnalysisLine* line)
{
    int count = std::min(line->wordCount, static_cast<int32_t>(LINE_MAX_WORDS));
    for (int i = count - 1; i >= 0; i--)
        if (line->words[i] && line->words[i]->scriptMark == 0)
            return line->words[i];
    return line->words[0];
}

float lbPageAngle(const OLKPage* page)
{
    switch (page && page->quadSpace ? page->quadSpace->code : 0) {
    case 1: return 90;
    case 2: return 180;
    case 3: return -90;
    default: return 0;
    }
}

void lbTurnedBounds(OLKRect* out, const OLKQuad* quad, double degrees)
{
    OLKQuad turned = *quad;
    ipQuadRotateAbout(&turned, degrees, 0, 0);
    quadGetBounds(out, &turned);
}

// The index of the text in the footnote-marker table, added when new; a
// full table leaves the word without one (not an error of line building).
int16_t lbFootnoteIndex(OLKDoc* doc, const IChar* text)
{
    if (!doc || !text || !text[0])
        return 0;
    int index = findFootnote(doc, text);
    if (!index) {
        OLKErrorState before;
        olkErrorSave(&before);
        index = addFootnote(doc, text);
        olkErrorRestore(&before);
    }
    return static_cast<int16_t>(std::clamp(index, 0, static_cast<int>(INT16_MAX)));
}

// A superscript: marked, its font noted as one that sets superscripts, and
// its text kept as a possible footnote marker.
void lbMarkSuperscript(OLKDoc* doc, WordRecord* word)
{
    word->scriptMark = WORD_SCRIPT_SUPER;
    if (!doc)
        return;
    if (word->fontEntry)
        markFontStatHeading(doc, word->fontEntry->name, word->fontEntry->size);
    word->footnote = lbFootnoteIndex(doc, word->text);
}

bool lbLineEndsWithSpace(const AnalysisLine* line)
{
    int n = lbLineUnits(line);
    return n > 0 && line->text[n - 1] == 0x20;
}

} // namespace

int wordFitsLine(AnalysisLine* line, OLKRect* lineRect, WordRecord* word, int* splitByRule)
{
    int ignored = 0;
    if (!splitByRule)
        splitByRule = &ignored;
    *splitByRule = 0;
    if (!line || line->wordCount <= 0)
        return 1;
    if (!lineRect || !word || !line->words[0])
        return 0;
    OLKPage* page = line->page;
    OLKDoc* doc = lbDoc(line);
    if (!lbObjectsAgree(page, line->words[0]->vis, word->vis))
        return 0;
    uint32_t box = wordSavedTextBox(page, word);
    if (box && box != lbDocSavedBox(doc))
        return 0;
    WordRecord* ref = lbReferenceWord(line);
    if (!ref)
        return 0;
    float pageAngle = lbPageAngle(page);
    float refAngle = static_cast<float>(ipTextGetAngle(ref->vis));
    float wordAngle = static_cast<float>(ipTextGetAngle(word->vis));
    if (lbAngleDiff(refAngle, wordAngle) > lbAngleLimit(page))
        return 0;
    if (!(doc && (doc->xFeatures & OLK_XFEATURE_IGNORE_CLIPS)) && lbDifferentClip(page, ref->vis, word->vis))
        return 0;
    // Saved line numbers would be compared here; the content reader keeps
    // none, so no text object carries one.
    OLKRect wordRect, refRect;
    if (lbAngleDiff(refAngle, pageAngle) <= kLbTolerance) {
        wordRect = word->bounds;
        refRect = ref->bounds;
    } else {
        // Text at an angle of its own is compared in the word's frame.
        double turn = -quadGetAngle(&word->quad);
        lbTurnedBounds(lineRect, &line->quad, turn);
        lbTurnedBounds(&wordRect, &word->quad, turn);
        lbTurnedBounds(&refRect, &ref->quad, turn);
        wordAngle = static_cast<float>(turn);
    }
    return wordJoinsLine(line, lineRect, word, &wordRect, ref, &refRect, splitByRule, refAngle, wordAngle);
}

int wordJoinsLine(AnalysisLine* line, OLKRect* lineRect, WordRecord* word, const OLKRect* wordRect,
    WordRecord* refWord, const OLKRect* refRect, int* splitByRule, float refAngle, float wordAngle)
{
    if (!line || !lineRect || !word || !wordRect || !refWord || !refRect)
        return 0;
    int ignored = 0;
    if (!splitByRule)
        splitByRule = &ignored;
    OLKPage* page = line->page;
    OLKDoc* doc = lbDoc(line);
    uint32_t features = olkPageFeatures(page);
    int count = std::min(line->wordCount, static_cast<int32_t>(LINE_MAX_WORDS));
    int lineUnits = lbLineUnits(line);
    int wordUnits = lbUnits(word);

    // Table cells.
    if (count > 0 && page && page->lineCell != page->currentCell) {
        if (page->lineCell && page->currentCell) {
            lbTrace("Words in diff cells - '%s'", line->text);
            lbTrace(" & '%s'", word->text);
        }
        return 0;
    }
    // Room for the text.
    if (lineUnits + wordUnits >= LINE_MAX_TEXT) {
        lbTrace("Line overflow on page %d: %s", page ? page->pageIndex + 1 : 0, line->text);
        return 0;
    }
    // A full line takes no further word, whichever test below would accept
    // it: the word starts a line of its own instead of being dropped.
    if (count >= kLbMaxWords)
        return 0;
    // Nothing left of the line's start.
    if (wordRect->left < lineRect->left && lineUnits > 1)
        return 0;
    // Left of the reference word: an accent, or a space stepping back.
    if (wordRect->left < refRect->left - 0.1f) {
        if (isAccentPair(refWord, word))
            return 1;
        if (!lbSingleSpace(word) && !(count > 1 && lbLineEndsWithSpace(line)))
            return 0;
    }
    // Starting well inside the line.
    if (lineRect->right > wordRect->left) {
        float m = std::min(word->fontSize, line->fontSize) / 1.3f;
        if (lineRect->right - wordRect->left > m && refRect->right - wordRect->left > m)
            return 0;
    }
    // One zone.
    if (page && zoneOf(page, lineRect).number != zoneOf(page, wordRect).number)
        return 0;
    // Vertical rules: a bullet and its text, or a dot leader, may cross one.
    if (vlineSeparates(page, lineRect, wordRect)) {
        float ratio = line->fontSize / std::max(word->fontSize, 1.0f);
        if (lineUnits > 0 && icharIsBullet(line->text[0]) && !icharIsBullet(lbFirstUnit(word))
            && ratio < 1.2f) {
            removeThinRulesBetweenRects(page, lineRect, wordRect);
        } else if (!lineEndsWithLeader(line)) {
            *splitByRule = 1;
            return 0;
        }
    }
    // Superscripts and subscripts inside the line.
    if (line->fontSize >= word->fontSize && lineUnits > 1) {
        if (isSuperscriptWord(line, lineRect, word, wordRect)) {
            if (lineLastChar(line) == 0x20)
                lbTrace("Found prefix-superscript");
            lbMarkSuperscript(doc, word);
            return 1;
        }
        if (isSubscriptWord(line, lineRect, word)) {
            word->scriptMark = WORD_SCRIPT_SUB;
            return 1;
        }
    }
    // Out of the line's height.
    float lineHeight = lineRect->top - lineRect->bottom;
    float wordHeight = wordRect->top - wordRect->bottom;
    bool contained = lineRect->top >= wordRect->top && wordRect->bottom >= lineRect->bottom;
    if (!contained && count > 0 && !lbSingleSpace(word)) {
        float d = std::fabs(lineRect->bottom - wordRect->bottom);
        float h = std::max(wordHeight, lineHeight);
        if (d > lineHeight || lineRect->right > wordRect->right)
            return isAccentPair(line->words[count - 1], word);
        if (d > h / 2.6f) {
            bool scripted = isSuperscriptWord(line, lineRect, word, wordRect)
                || isSubscriptWord(line, lineRect, word)
                || isNearHeadingFont(doc, line->startFontName, line->startFontSize);
            if (!scripted) {
                float a = static_cast<float>(lbAngleDiff(refAngle, wordAngle));
                if (a >= kLbTolerance && a < lbAngleLimit(page)) {
                    lbTrace("Assumed to be text-on-a-path: '%s' & '%s'", refWord->text, word->text);
                } else {
                    IChar first = lbFirstUnit(word);
                    if (first != 0x20 && first != kLbCloseQuote)
                        return 0;
                }
            }
        }
    }
    // Tall words and wide gaps.
    float gap = wordRect->left - lineRect->right;
    if (!(features & OLK_FEATURE_ARTICLE_SORTING)) {
        if (wordHeight > 2 * lineHeight)
            return 0;
        if (line->startFontSize > 0 && gap / line->startFontSize > 6 && !wordSavedTextBox(page, word))
            return 0;
    } else if (line->startFontSize < 18 && gap > 72) {
        return 0;
    }
    // With Article Sorting any vertical rule between the two separates.
    if (features & OLK_FEATURE_ARTICLE_SORTING) {
        OLKPoint c1, c2;
        rectGetCentre(&c1, lineRect);
        rectGetCentre(&c2, wordRect);
        int kind = 0;
        if (findVLineBetween(page, &c1, &c2, &kind)) {
            if (kind == 1)
                lbTrace("Possible bullet bollocks?");
            lbTrace("Dismissed word merge due to vline: %s", word->text);
            return 0;
        }
    }
    // A small number raised in front of its text (a footnote marker).
    float raised = lineRect->bottom - wordRect->bottom;
    float bodySize = doc ? olkDocGetBodySize(doc) : line->startFontSize;
    if (lineUnits > 0 && icharIsDigit(line->text[0]) && !lbSingleSpace(word) && raised > 2
        && word->fontSize * 0.6f > raised && line->startFontSize <= bodySize
        && word->fontSize * 0.81f > line->startFontSize && gap < 40 && lineUnits < 4 && count > 0
        && line->words[0]) {
        WordRecord* number = line->words[0];
        number->scriptMark = WORD_SCRIPT_SUPER;
        line->scriptMarks[0] = WORD_SCRIPT_SUPER;
        if (int16_t index = static_cast<int16_t>(std::min(findFootnote(doc, number->text), 0x7FFF))) {
            line->flags |= LINE_FOOTNOTE_PREFIX;
            number->footnote = index;
        }
        return 1;
    }
    // Tab tables: a gap wider than two thirds of the size.
    if (features & OLK_FEATURE_TAB_TABLE) {
        float right = std::min(line->quad.ur.x, line->quad.lr.x);
        if (wordRect->left - right > line->fontSize / 1.5f)
            return 0;
    }
    // Baselines apart by most of the size.
    if (std::fabs(refRect->bottom - wordRect->bottom) > word->fontSize * 0.9f
        && !isSuperscriptWord(line, lineRect, word, wordRect))
        return 0;
    return 1;
}

int getWordBaseLineRect(const OLKPage* page, const WordRecord* word, OLKRect* rect)
{
    if (!word || !rect)
        return 0;
    // The first real character: a placeholder record holds no position.
    const CharRecord* records = ipTextGetFirstRecord(word->vis);
    const CharRecord* first = nullptr;
    for (int i = 0, n = ipTextGetNumChars(word->vis); records && i < n && !first; i++)
        if (!ipTextCharIsDummy(&records[i]))
            first = &records[i];
    if (!first)
        return 0;
    OLKPoint origin;
    ipCharGetPoints(first, &origin, nullptr);
    OLKQuad q {origin, origin, origin, origin};
    const IPPageRotation* space = page ? page->quadSpace : nullptr;
    if (space && space->quadFunction)
        space->quadFunction(space, &q);
    if (!std::isfinite(q.ll.y))
        return 0;
    *rect = word->bounds;
    rect->bottom = q.ll.y;
    return 1;
}

int getModalBaseLine(float* baseline, const AnalysisLine* line)
{
    if (!baseline || !line || line->wordCount <= 0)
        return OLK_E_NO_SUCH_OBJECT;
    int count = std::min(line->wordCount, static_cast<int32_t>(LINE_MAX_WORDS));
    auto* values
        = static_cast<float*>(olkmalloc(static_cast<size_t>(count) * sizeof(float), "getModalBaseLine1"));
    if (!values)
        return OLK_E_OUT_OF_MEMORY;
    auto* counts = static_cast<int32_t*>(
        olkcallocArray(static_cast<size_t>(count), sizeof(int32_t), "getModalBaseLine2"));
    if (!counts) {
        std::free(values);
        return OLK_E_OUT_OF_MEMORY;
    }
    int recorded = 0, modal = -1;
    for (int i = 0; i < count; i++) {
        OLKRect r;
        if (!line->words[i] || !getWordBaseLineRect(line->page, line->words[i], &r))
            continue;
        values[recorded] = r.bottom;
        int j = 0;
        while (std::fabs(values[j] - r.bottom) > kLbTolerance)
            j++; // ends at the entry just recorded at the latest
        counts[j]++;
        if (modal < 0 || counts[j] > counts[modal])
            modal = j;
        recorded++;
    }
    if (modal >= 0)
        *baseline = values[modal];
    std::free(values);
    std::free(counts);
    return modal >= 0 ? 0 : OLK_E_NO_SUCH_OBJECT;
}

WordRecord* getLineRefWord(const AnalysisLine* line)
{
    if (!line || line->textLength <= 0 || line->wordCount <= 0)
        return nullptr;
    int count = std::min(line->wordCount, static_cast<int32_t>(LINE_MAX_WORDS));
    float average = line->charSizeSum / static_cast<float>(line->textLength);
    float modal = 0;
    // A failed table leaves the first word; the failure is no error of the caller's.
    OLKErrorState before;
    olkErrorSave(&before);
    int rc = getModalBaseLine(&modal, line);
    olkErrorRestore(&before);
    if (rc != 0)
        return line->words[0];
    WordRecord* result = line->words[count - 1];
    float bestSize = 1000000, bestBase = 1000000;
    for (int i = count - 1; i >= 0; i--) {
        WordRecord* w = line->words[i];
        if (!w)
            continue;
        float sizeDiff = std::fabs(w->fontSize - average);
        if (!(sizeDiff < bestSize))
            continue;
        bestSize = sizeDiff;
        OLKRect r;
        if (!getWordBaseLineRect(line->page, w, &r))
            continue;
        float baseDiff = std::fabs(r.bottom - modal);
        if (baseDiff < bestBase || std::fabs(baseDiff - bestBase) <= kLbTolerance) {
            result = w;
            bestBase = baseDiff;
        }
    }
    return result ? result : line->words[0];
}

int isSuperscriptWord(
    const AnalysisLine* line, const OLKRect* lineRect, const WordRecord* word, const OLKRect* wordRect)
{
    if (!line || !lineRect || !word || !wordRect || !(word->fontSize > 0))
        return 0;
    if (word->scriptMark == WORD_SCRIPT_SUPER)
        return 1;
    if (!lbHorizontal(word))
        return 0;
    // The tests that need no reference word come first.
    float g = wordRect->left - lineRect->right;
    if (g < 5 || g / word->fontSize < 0.55f) {
        if (lineLastChar(line) == kLbBullet)
            return 0;
    } else {
        return 0;
    }
    if (lbUnits(word) >= 20)
        return 0;
    OLKRect wordBase, refBase;
    if (!getWordBaseLineRect(line->page, word, &wordBase))
        return 0;
    const WordRecord* ref = getLineRefWord(line);
    if (!ref || !(ref->fontSize > 0) || !getWordBaseLineRect(line->page, ref, &refBase))
        return 0;
    float rise = wordBase.bottom - refBase.bottom;
    float ratio = rise / ref->fontSize;
    if (!(rise > 0) || !(ratio > 0.16f) || !(ratio <= 0.71f))
        return 0;
    if (!(wordBase.top > (refBase.top + refBase.bottom) / 2))
        return 0;
    float sizeRatio
        = static_cast<float>(olkPageLimit(line ? line->page : nullptr, RUNWAY_LIMIT_SUPER_SCRIPT_SIZE_RATIO, 85)) / 100.0f;
    return word->fontSize < sizeRatio * ref->fontSize ? 1 : 0;
}

int isSubscriptWord(const AnalysisLine* line, const OLKRect* lineRect, const WordRecord* word)
{
    if (!line || !lineRect || !word || !lbHorizontal(word))
        return 0;
    if (word->scriptMark == WORD_SCRIPT_SUB)
        return 1;
    if (line->wordCount < 1 || lbUnits(word) >= 8)
        return 0;
    // A lowered word standing clear of the line's end (a formula's index set
    // apart, a label) is text of its own, not the line's subscript: the gap a
    // superscript may not cross bounds a subscript too.
    float g = word->bounds.left - lineRect->right;
    if (g >= 5 && word->fontSize > 0 && g / word->fontSize >= 0.55f)
        return 0;
    OLKRect wordBase, refBase;
    if (!getWordBaseLineRect(line->page, word, &wordBase) || !(lineRect->top > wordBase.top))
        return 0;
    const WordRecord* ref = getLineRefWord(line);
    if (!ref || !getWordBaseLineRect(line->page, ref, &refBase))
        return 0;
    float b = refBase.bottom;
    float lineHeight = lineRect->top - lineRect->bottom;
    if (!(b - wordBase.bottom > 0.9f) || !(wordBase.top > b) || !(wordBase.top <= b + 2.2f * lineHeight / 3))
        return 0;
    return ref->fontSize > word->fontSize ? 1 : 0;
}

void markLineScripts(OLKPage* page)
{
    AnalysisLine* line = page ? page->lineTail : nullptr;
    if (!line || line->wordCount < 2 || line->textLength <= 0 || !line->words[0])
        return;
    int count = std::min(line->wordCount, static_cast<int32_t>(LINE_MAX_WORDS));
    double turn = -quadGetAngle(&line->words[0]->quad);
    OLKRect lineRect;
    lbTurnedBounds(&lineRect, &line->quad, turn);
    float average = line->charSizeSum / static_cast<float>(line->textLength);
    for (int i = 0; i < count; i++) {
        WordRecord* w = line->words[i];
        if (!w)
            continue;
        if (w->fontSize < average && w->scriptMark != WORD_SCRIPT_SUPER) {
            OLKRect wordRect;
            lbTurnedBounds(&wordRect, &w->quad, turn);
            if (isSuperscriptWord(line, &lineRect, w, &wordRect))
                lbMarkSuperscript(page->doc, w);
            else if (isSubscriptWord(line, &lineRect, w))
                w->scriptMark = WORD_SCRIPT_SUB;
        }
        line->scriptMarks[i] = w->scriptMark;
    }
}

int isPrefixWordRect(const OLKRect* lineRect, const OLKRect* wordRect)
{
    if (!lineRect || !wordRect)
        return 0;
    const OLKRect& l = *lineRect;
    const OLKRect& w = *wordRect;
    float lineHeight = l.top - l.bottom;
    if (lineHeight > l.right - l.left || !(w.bottom - l.bottom >= 1) || !rectsOverlapVertically(&l, &w))
        return 0;
    if (w.top - w.bottom > lineHeight || !(l.left > w.left) || !(w.right < l.right))
        return 0;
    float d = l.left - w.right;
    return d > -5 && d < 18 ? 1 : 0;
}

int prependWordToLine(AnalysisLine* line, WordRecord* word)
{
    if (!line || !word || line->wordCount < 0 || line->wordCount >= kLbMaxWords)
        return 0;
    int count = line->wordCount;
    int units = lbLineUnits(line);
    int wordUnits = lbUnits(word);
    OLKRect bounds;
    quadGetBounds(&bounds, &line->quad);
    int skip = 0;
    if (count > 0 && bounds.left - word->bounds.right + line->gaps[0] < 5)
        while (skip < units && line->text[skip] == 0x20)
            skip++;
    float gap = line->quad.ul.x - word->quad.ur.x;
    bool space = gap > word->fontSize / 2;
    int added = wordUnits + (space ? 1 : 0) + 1; // the text, its space, the separator
    int length = units - skip + added;
    if (length > kLbMaxUnits)
        return 0;

    size_t moved = static_cast<size_t>(count);
    std::memmove(line->gaps + 1, line->gaps, moved * sizeof line->gaps[0]);
    std::memmove(line->xOffsets + 1, line->xOffsets, moved * sizeof line->xOffsets[0]);
    std::memmove(line->words + 1, line->words, moved * sizeof line->words[0]);
    std::memmove(line->scriptMarks + 1, line->scriptMarks, moved * sizeof line->scriptMarks[0]);
    if (count > 0)
        line->gaps[1] = gap;
    line->gaps[0] = 0;
    line->xOffsets[0] = 0;
    line->words[0] = word;
    line->scriptMarks[0] = word->scriptMark;
    if (space)
        word->spaceAfter = 1;

    std::memmove(line->text + added, line->text + skip, static_cast<size_t>(units - skip) * sizeof(IChar));
    if (wordUnits > 0)
        std::memcpy(line->text, word->text, static_cast<size_t>(wordUnits) * sizeof(IChar));
    if (space)
        line->text[wordUnits] = 0x20;
    line->text[added - 1] = WORD_SEPARATOR;
    line->text[length] = 0;
    line->textLength = length;
    line->charSizeSum += static_cast<float>(added) * word->fontSize;
    if (count > 0) {
        OLKQuad joined;
        quadUnion(&joined, &line->quad, &word->quad);
        line->quad = joined;
    } else {
        line->quad = word->quad;
    }
    line->wordCount = count + 1;
    line->flags |= LINE_NEW_PARA;
    return 1;
}

int tryPrefixWord(AnalysisLine* line, WordRecord* word)
{
    if (!line || !word || line->wordCount <= 0 || !line->words[0])
        return 0;
    OLKPage* page = line->page;
    uint32_t box = wordSavedTextBox(page, word);
    if (box && box != lbDocSavedBox(lbDoc(line)))
        return 0;
    if (lbDifferentClip(page, word->vis, line->words[0]->vis))
        return 0;
    if (!(line->startFontSize > word->fontSize))
        return 0;
    OLKRect lineRect;
    quadGetBounds(&lineRect, &line->quad);
    if (!isPrefixWordRect(&lineRect, &word->bounds))
        return 0;
    // A line that cannot take the word leaves it to start a line of its own.
    if (!prependWordToLine(line, word))
        return 0;
    word->scriptMark = WORD_SCRIPT_SUPER;
    line->scriptMarks[0] = WORD_SCRIPT_SUPER;
    return 1;
}

int lineEndsWithLeader(const AnalysisLine* line)
{
    if (!line)
        return 0;
    int stops = 0;
    for (int i = lbLineUnits(line) - 1; i >= 0; i--) {
        IChar u = line->text[i];
        if (u == '.')
            stops++;
        else if (u != 0x20 && u != WORD_SEPARATOR && u != WORD_BREAK)
            break;
    }
    return stops > 2 ? 1 : 0;
}

IChar lineLastChar(const AnalysisLine* line)
{
    if (!line)
        return 0;
    for (int i = lbLineUnits(line) - 1; i >= 0; i--) {
        IChar u = line->text[i];
        if (u != 0x20 && u != WORD_SEPARATOR)
            return u;
    }
    return line->text[0];
}

int vlineSeparates(OLKPage* page, const OLKRect* lineRect, const OLKRect* wordRect)
{
    if (!page || !lineRect || !wordRect)
        return 0;
    OLKPoint c1, c2;
    rectGetCentre(&c1, lineRect);
    rectGetCentre(&c2, wordRect);
    int kind = 0;
    if (!findVLineBetween(page, &c1, &c2, &kind))
        return 0;
    // A rule through the line itself is no rule between line and word.
    float middle = (lineRect->top + lineRect->bottom) / 2;
    OLKPoint a {lineRect->left + 1, middle}, b {lineRect->right - 1, middle};
    if (findVLineBetween(page, &a, &b, nullptr))
        return 0;
    float gap = wordRect->left - lineRect->right;
    if (kind == 1 && gap > -1 && gap < 0.2f) {
        removeThinRulesBetweenRects(page, lineRect, wordRect);
        return 0;
    }
    return 1;
}

uint32_t wordSavedTextBox(const OLKPage* page, const WordRecord* word)
{
    uint32_t box = word ? ipTextGetGalleyId(word->vis) : 0;
    if (!box)
        return 0;
    return ipPageHasValidStructure(page ? page->ipPage : nullptr) ? box : 0;
}

void refreshWordQuad(const OLKPage* page, WordRecord* word)
{
    if (!word || !word->vis)
        return;
    word->quad = word->vis->quad;
    const IPPageRotation* space = page ? page->quadSpace : nullptr;
    if (space && space->quadFunction)
        space->quadFunction(space, &word->quad);
}
