// quarntool layout <pdf> [<page>] [--features WORD|NAMES] [--text] [--paras] [--raw] [--password P]
// The analysed galleys of a page (0-based), or of every page, in reading
// order: the chain heads in the order the page lists its galleys, each
// followed along its chain while the chain stays on the page, then the
// galleys no chain reached. After the galleys come the page's stories and
// the captions kept for its pictures, and with Article Sorting the page's
// analysis confidence.
//
//   page <i> galleys=<n> chains=<n>
//   galley <index> zone=<z> <l> <b> <r> <t> entity=<name> next=<link> prev=<link>
//   para 0x<flags of its first line> lines=<k> entity=<name|->
//   line 0x<flags> <l> <b> <r> <t> size=<startFontSize> font=<startFontName> "<text>"
//   story <n> headlines=<i,...> byline=<i|-> chain=<i,...> breakouts=<i,...> pictures=<order,...> others=<i,...>
//   caption <picture order> <galley index> dir=<inside|below|left|right|above> score=<s>
//   confidence=<c>
//
// A link is the other galley's index on this page, p<page>:<index> on
// another page, or '-'; an empty list of a story is written '-', and an
// item of a story's others that is no galley is written picture<order> or
// table<number>. In a line's text the word separator U+FFFB is dropped
// and the gap mark U+FFFE written as a space (with --raw they are written
// \uFFFB and \uFFFE); superscript words are wrapped ^{…}, subscripts _{…};
// values below 32 are written \u00XX, and in the full form '"' and '\' are
// escaped with '\'.
//
// --text writes only the line texts, one a line, an empty line between
// galleys and a line holding U+000C after each page; --paras writes the same
// with one line a paragraph, its lines' texts joined by one space (a hyphen
// ending a line is kept). A paragraph there is what the text's writer takes
// for one: it starts with its galley and at each line flagged as a
// paragraph's or list item's start, so that the starts the late passes mark
// inside a paragraph (speech, footnotes) count too.
//
// --features sets the DOCUMENT FEATURES word (0x740401 when not given): a
// hexadecimal word, or a comma-separated list of the section's names (any
// case), each with '+' (set; the same as no sign) or '-' (clear) before it,
// applied in turn to the word so far, e.g. '+Article Sorting,+Captions'; a
// list item may also be a word, which replaces the word so far. An unknown
// name is a usage error.
#include "tools/commands.h"
#include "tools/toolsupport.h"

#include "global/core/diag.h"
#include "global/files/prefs.h"
#include "global/text/utils.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipsettings.h"
#include "runway2/analyse.h"
#include "runway2/captions.h"
#include "runway2/ditem.h"
#include "runway2/entity.h"
#include "runway2/galleys.h"
#include "runway2/lines.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/runway.h"
#include "runway2/stories.h"
#include "runway2/storybits.h"
#include "runway2/wordlist.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

constexpr uint32_t kLayoutDefaultFeatures = 0x740401;

struct LayoutOptions {
    bool text = false;
    bool paras = false;
    bool raw = false;
};

std::string layoutNumber(double v)
{
    return olkFormatFloat("%.3f", v);
}

std::string layoutEdges(const OLKRect& r)
{
    return layoutNumber(r.left) + " " + layoutNumber(r.bottom) + " " + layoutNumber(r.right) + " "
        + layoutNumber(r.top);
}

// One unit range of a line's text as the output shows it.
void appendUnits(std::string& out, const IChar* text, int from, int to, const LayoutOptions& options)
{
    for (int i = from; i < to; i++) {
        uint32_t u = toolCodePointIn(text, to, &i);
        if (u == LINE_WORD_BREAK || u == LINE_GAP) {
            if (options.raw)
                out += u == LINE_WORD_BREAK ? "\\uFFFB" : "\\uFFFE";
            else if (u == LINE_GAP)
                out += ' ';
        } else if (!options.text && (u == '"' || u == '\\')) {
            out += '\\';
            out += static_cast<char>(u);
        } else {
            toolAppendPrintable(out, u);
        }
    }
}

bool isLayoutSpace(IChar u)
{
    return u == ' ' || u == LINE_GAP;
}

// The script mark of the line's word of that index.
int wordScript(const AnalysisLine* line, int index)
{
    if (index < 0 || index >= LINE_MAX_WORDS || index >= line->wordCount)
        return 0;
    if (line->scriptMarks[index])
        return line->scriptMarks[index];
    return line->words[index] ? line->words[index]->scriptMark : 0;
}

// The line's text: words are the pieces between U+FFFB, a script word's
// letters (without the spaces around them) wrapped in ^{} or _{}.
std::string lineOutputText(const AnalysisLine* line, const LayoutOptions& options)
{
    std::string out;
    int length = 0;
    while (length < line->textLength && length < LINE_MAX_TEXT && line->text[length])
        length++;
    int word = 0;
    int start = 0;
    for (int i = 0; i <= length; i++) {
        if (i < length && line->text[i] != LINE_WORD_BREAK)
            continue;
        int script = wordScript(line, word);
        int a = start, b = i;
        if (script == WORD_SCRIPT_SUPER || script == WORD_SCRIPT_SUB) {
            while (a < b && isLayoutSpace(line->text[a]))
                a++;
            while (b > a && isLayoutSpace(line->text[b - 1]))
                b--;
        }
        if (a < b && (script == WORD_SCRIPT_SUPER || script == WORD_SCRIPT_SUB)) {
            appendUnits(out, line->text, start, a, options);
            out += script == WORD_SCRIPT_SUPER ? "^{" : "_{";
            appendUnits(out, line->text, a, b, options);
            out += '}';
            appendUnits(out, line->text, b, i, options);
        } else {
            appendUnits(out, line->text, start, i, options);
        }
        if (i < length)
            appendUnits(out, line->text, i, i + 1, options);
        start = i + 1;
        word++;
    }
    return out;
}

// How another galley is named from this page.
std::string galleyLink(const OLKPage* page, const GalleyItem* other)
{
    if (!other)
        return "-";
    if (other->page == page || !other->page)
        return std::to_string(other->galleyIndex);
    return "p" + std::to_string(other->page->pageIndex) + ":" + std::to_string(other->galleyIndex);
}

const char* entityName(const OLKPage* page, int entity)
{
    if (entity == ENTITY_NONE || !page->doc || !page->doc->engine)
        return "-";
    const char* name = runwayGetEntityName(page->doc->engine, entity);
    olkClearError();
    return name && *name ? name : "-";
}

const char* galleyEntityName(const OLKPage* page, const GalleyItem* galley)
{
    return entityName(page, galley->entity);
}

// A paragraph's entity is that of the record of the run its first line
// came from (none while the analysis set none).
const char* paraEntityName(const OLKPage* page, const AnalysisLine* first)
{
    return entityName(page, first->paraInfo ? first->paraInfo->entity : ENTITY_NONE);
}

// The line's text with the blanks at either end left out.
std::string trimmedLineText(const AnalysisLine* line, const LayoutOptions& options)
{
    std::string text = lineOutputText(line, options);
    size_t a = text.find_first_not_of(' ');
    if (a == std::string::npos)
        return std::string();
    size_t b = text.find_last_not_of(' ');
    return text.substr(a, b - a + 1);
}

void printGalley(const OLKPage* page, const GalleyItem* galley, const LayoutOptions& options)
{
    if (!options.text)
        std::printf("galley %d zone=%d %s entity=%s next=%s prev=%s\n", galley->galleyIndex, galley->zone,
            layoutEdges(galley->rect).c_str(), galleyEntityName(page, galley),
            galleyLink(page, galley->chainNext).c_str(), galleyLink(page, galley->chainPrev).c_str());
    int paras = galley->paraCount < 0 ? 0
        : galley->paraCount > GALLEY_MAX_PARAS ? GALLEY_MAX_PARAS
                                               : galley->paraCount;
    std::string joined; // the paragraph form's open paragraph
    for (int p = 0; p < paras; p++) {
        // A line met twice (a circle of lines) ends the paragraph.
        std::vector<const AnalysisLine*> lines;
        std::unordered_set<const AnalysisLine*> seen;
        for (const AnalysisLine* line = galley->paras[p]; line && seen.insert(line).second; line = line->next)
            lines.push_back(line);
        if (options.paras) {
            // Paragraphs as the text is written: one starts with the galley
            // and at every line marked as a paragraph's or a list item's
            // start, the marks the later passes set inside a paragraph
            // (speech, footnotes) included.
            for (const AnalysisLine* line : lines) {
                if (!joined.empty() && (line->flags & (LINE_NEW_PARA | LINE_LIST_ITEM))) {
                    std::printf("%s\n", joined.c_str());
                    joined.clear();
                }
                std::string text = trimmedLineText(line, options);
                if (text.empty())
                    continue;
                if (!joined.empty())
                    joined += ' ';
                joined += text;
            }
            continue;
        }
        if (!options.text) {
            const AnalysisLine* first = galley->paras[p];
            std::printf("para 0x%x lines=%zu entity=%s\n", first ? first->flags : 0u, lines.size(),
                first ? paraEntityName(page, first) : "-");
        }
        for (const AnalysisLine* line : lines) {
            std::string text = lineOutputText(line, options);
            if (options.text) {
                std::printf("%s\n", text.c_str());
                continue;
            }
            OLKRect r;
            quadGetBounds(&r, &line->quad);
            char font[sizeof line->startFontName + 1];
            std::memcpy(font, line->startFontName, sizeof line->startFontName);
            font[sizeof line->startFontName] = 0;
            std::printf("line 0x%x %s size=%s font=%s \"%s\"\n", line->flags, layoutEdges(r).c_str(),
                layoutNumber(line->startFontSize).c_str(), font[0] ? font : "-", text.c_str());
        }
    }
    if (!joined.empty())
        std::printf("%s\n", joined.c_str());
}

// A galley of a story as the output names it.
std::string storyItemName(const OLKPage* page, const DItem* item)
{
    if (!item)
        return "-";
    switch (item->kind) {
    case DITEM_GALLEY:
        return galleyLink(page, static_cast<const GalleyItem*>(item));
    case DITEM_PICTURE:
        return "picture" + std::to_string(static_cast<const PictureInfo*>(item)->order);
    case DITEM_TABLE:
        return "table" + std::to_string(static_cast<const TableItem*>(item)->tableNumber);
    default:
        return "?";
    }
}

template <typename Item, typename Name>
std::string storyList(Item* const* items, int count, int limit, Name name)
{
    std::string out;
    count = count < 0 ? 0 : count > limit ? limit : count;
    for (int i = 0; i < count; i++) {
        if (!out.empty())
            out += ',';
        out += name(items[i]);
    }
    return out.empty() ? "-" : out;
}

void printStories(const OLKPage* page)
{
    int count = pageStoryCount(page);
    for (int n = 0; n < count && n < STORY_MAX; n++) {
        const Story* story = pageStory(page, n);
        // A dissolved story is marked as written and never is.
        if (!story || story->output)
            continue;
        auto galley = [page](const GalleyItem* item) { return storyItemName(page, item); };
        std::printf("story %d headlines=%s byline=%s chain=%s breakouts=%s pictures=%s others=%s\n", n,
            storyList(story->headlines, story->headlineCount, STORY_MAX_HEADLINES, galley).c_str(),
            story->byline ? galleyLink(page, story->byline).c_str() : "-",
            storyList(story->chain, story->chainCount, STORY_MAX_CHAIN, galley).c_str(),
            storyList(story->breakOuts, story->breakOutCount, STORY_MAX_BREAKOUTS, galley).c_str(),
            storyList(story->pictures, story->pictureCount, STORY_MAX_PICTURES,
                [](const PictureInfo* picture) { return std::to_string(picture->order); })
                .c_str(),
            storyList(story->others, story->otherCount, STORY_MAX_OTHERS,
                [page](const DItem* item) { return storyItemName(page, item); })
                .c_str());
    }
}

const char* captionDirection(uint8_t direction)
{
    if (direction & CAPTION_INSIDE)
        return "inside";
    if (direction & CAPTION_BELOW)
        return "below";
    if (direction & CAPTION_LEFT)
        return "left";
    if (direction & CAPTION_RIGHT)
        return "right";
    if (direction & CAPTION_ABOVE)
        return "above";
    return "-";
}

// The captions each picture kept once they were shared out.
void printCaptions(const OLKPage* page)
{
    std::unordered_set<const PictureInfo*> seen;
    for (const PictureInfo* picture = page->pictures; picture && seen.insert(picture).second;
         picture = picture->nextPicture) {
        int links = 0;
        for (const CaptionLink* link = picture->captionLinks; link && links < picture->captionCount;
             link = link->next, links++) {
            if (!link->galley)
                continue;
            std::printf("caption %d %s dir=%s score=%s\n", picture->order, galleyLink(page, link->galley).c_str(),
                captionDirection(link->direction), layoutNumber(link->score).c_str());
        }
    }
}

// One page's analysis; 0 or the error code.
int printPage(OLKDoc* doc, int index, const LayoutOptions& options)
{
    OLKPage* page = olkDocGetPage(doc, index);
    if (!page)
        return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
    int rc = olkPageAnalyse(page);
    int count = 0;
    GalleyItem** galleys = nullptr;
    if (!rc) {
        olkClearError();
        galleys = olkPageGetGalleys(page, 0, &count);
        if (!galleys && (count != 0 || olkGetError()))
            rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    if (!rc) {
        if (count < 0 || !galleys)
            count = 0;
        std::vector<GalleyItem*> order = galleyReadingOrder(page, galleys, count);
        if (!options.text)
            std::printf("page %d galleys=%d chains=%d\n", index, count,
                page->galleyInfo ? page->galleyInfo->chainCount : 0);
        for (size_t i = 0; i < order.size(); i++) {
            if (options.text && i > 0)
                std::printf("\n");
            printGalley(page, order[i], options);
        }
        if (options.text) {
            std::printf("\f\n");
        } else {
            printStories(page);
            printCaptions(page);
            if (page->doc && (page->doc->features & OLK_FEATURE_ARTICLE_SORTING))
                std::printf("confidence=%s\n", olkFormatFloat("%.2f", measureAnalysisConfidence(page)));
        }
    }
    std::free(galleys);
    olkPageFree(page);
    return rc;
}

int printLayout(OLKDoc* doc, long pageIndex, const LayoutOptions& options)
{
    if (pageIndex >= 0) {
        int rc = printPage(doc, static_cast<int>(pageIndex), options);
        return rc ? toolAnalysisError(rc) : 0;
    }
    int pages = olkDocGetNumPages(doc);
    for (int index = 0; index < pages; index++)
        if (int rc = printPage(doc, index, options))
            return toolAnalysisError(rc);
    return 0;
}

// A hexadecimal word of at most 32 bits, with or without "0x".
bool parseFeatureWord(const char* value, uint32_t* word)
{
    // No sign or leading space: strtoul would take them.
    if (*value == '-' || *value == '+' || std::isspace(static_cast<unsigned char>(*value)))
        return false;
    return toolParseHexWord(value, word);
}

// --features: a word, or names of DOCUMENT FEATURES set or cleared in turn,
// each read as a preferences entry of that section is. false for an
// unknown name or a malformed item.
bool parseFeatures(const char* value, uint32_t* features)
{
    if (parseFeatureWord(value, features))
        return true;
    int count = 0;
    const OLKFeatureName* table = olkDocFeatureNames(&count);
    uint32_t word = *features;
    std::string list = value;
    size_t at = 0;
    while (at <= list.size()) {
        size_t comma = list.find(',', at);
        if (comma == std::string::npos)
            comma = list.size();
        std::string item = list.substr(at, comma - at);
        at = comma + 1;
        size_t a = item.find_first_not_of(' ');
        size_t b = item.find_last_not_of(' ');
        item = a == std::string::npos ? std::string() : item.substr(a, b - a + 1);
        if (item.empty())
            return false;
        if (parseFeatureWord(item.c_str(), &word))
            continue;
        bool set = item[0] != '-';
        if (item[0] == '+' || item[0] == '-')
            item.erase(0, 1);
        const OLKFeatureName* row = nullptr;
        for (int i = 0; table && i < count && !row; i++)
            if (strcasecmp(table[i].name, item.c_str()) == 0)
                row = &table[i];
        if (!row)
            return false;
        Prefs* prefs = olkPrefsCreate("quarntool", 1);
        if (!prefs || olkPrefsSetBool(prefs, "DOCUMENT FEATURES", row->name, set ? 1 : 0)) {
            olkPrefsFree(prefs);
            return false;
        }
        olkReadFeatureBits(prefs, &word, row, 1, "DOCUMENT FEATURES");
        olkPrefsFree(prefs);
    }
    *features = word;
    return true;
}

} // namespace

bool toolParseFeatures(const char* value, uint32_t* features)
{
    return parseFeatures(value, features);
}

int cmdLayout(int argc, char** argv)
{
    static const ToolCommand self = {
        "layout", "<pdf> [<page>] [--features WORD|NAMES] [--text] [--paras] [--raw] [--password P]", cmdLayout};
    LayoutOptions options;
    uint32_t features = kLayoutDefaultFeatures;
    std::vector<char*> rest;
    for (int i = 0; i < argc; i++) {
        if (i > 0 && std::strcmp(argv[i], "--text") == 0) {
            options.text = true;
        } else if (i > 0 && std::strcmp(argv[i], "--paras") == 0) {
            options.paras = true;
        } else if (i > 0 && std::strcmp(argv[i], "--raw") == 0) {
            options.raw = true;
        } else if (i > 0 && std::strcmp(argv[i], "--features") == 0) {
            if (i + 1 >= argc)
                return toolUsage(self);
            if (!parseFeatures(argv[++i], &features))
                return toolUsage(self);
        } else {
            rest.push_back(argv[i]);
        }
    }
    // The paragraph form is the text form a paragraph a line.
    if (options.paras)
        options.text = true;
    const char* path = nullptr;
    const char* password = nullptr;
    long pageIndex = -1;
    if (!toolParsePdfPage(static_cast<int>(rest.size()), rest.data(), &path, &password, &pageIndex))
        return toolUsage(self);
    // Without pages and with every page asked for there is nothing to
    // analyse: no output, as `text` answers.
    return toolWithAnalysisDoc(
        path, password, &features, pageIndex < 0, [&](OLKDoc* doc) { return printLayout(doc, pageIndex, options); },
        toolAnalysisError);
}
