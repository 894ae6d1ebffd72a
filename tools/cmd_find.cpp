// quarntool find <pdf> <pattern|-> [--case] [--whole] [--wild] [--fields]
//     [--start <page>[:<box>:<char>]] [--range <a>-<b>] [--even|--odd] [--size <s>]
//     [--font <family>] [--fill <colour>|--no-fill] [--stroke <colour>|--no-stroke]
//     [--password P]
// Searches the document's editable text (pages 0-based, boxes counted oldest
// first on the page, characters through the box's chain) and prints per match
// `match <page> "<text>" lead="<...>" trail="<...>"`, then
// `matches=<n> cancelled=<0|1>`. "-" searches by format alone. Colours are
// gray:<g>, rgb:<r>,<g>,<b> or cmyk:<c>,<m>,<y>,<k>; --no-fill (--no-stroke)
// finds text drawn without filling (stroking).
#include "commands.h"
#include "findoptions.h"
#include "toolsupport.h"

#include "global/core/diag.h"
#include "global/text/istr.h"
#include "ipd/include/ipdoc.h"
#include "ipd/include/ipfontlist.h"
#include "ipd/include/ippage.h"
#include "ipd/include/ipsettings.h"
#include "ipd/include/iptlgalley.h"
#include "ipd/include/iptline.h"
#include "ipd/include/iptlpage.h"
#include "ipd/include/iptlselect.h"
#include "runway2/olkdoc.h"
#include "runway2/olkeditfind.h"
#include "runway2/olkpage.h"
#include "runway2/runway.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace {

// Splits the text at the first colon into a space name and comma-separated components, and
// succeeds only when the component count fits the space. "rgb:1,0,0.5" gives family RGB, count 3
// and components 1, 0 and 0.5; "rgb:1,0" is refused. The output is reset first, so after a refusal
// it holds the reset colour and not an earlier one.
bool colourOf(const std::string& text, IPColour* out)
{
    ipColourReset(out);
    size_t colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    std::string space = text.substr(0, colon);
    // An unknown space name yields 0 here and is refused only after the components have been read.
    size_t wanted = space == "gray" ? 1 : space == "rgb" ? 3 : space == "cmyk" ? 4 : 0;
    std::vector<float> values;
    std::stringstream parts(text.substr(colon + 1));
    std::string part;
    while (std::getline(parts, part, ',')) {
        char* end = nullptr;
        double v = std::strtod(part.c_str(), &end);
        // strtod reads an empty part, as in "rgb:1,,0", as 0 with nothing left over, so emptiness
        // needs its own test. The negated range test also turns away NaN.
        if (part.empty() || *end || !(v >= 0 && v <= 1))
            return false;
        values.push_back(static_cast<float>(v));
    }
    if (!wanted || values.size() != wanted)
        return false;
    out->family = space == "gray" ? IP_COLOUR_DEVICE_GRAY : space == "rgb" ? IP_COLOUR_DEVICE_RGB : IP_COLOUR_DEVICE_CMYK;
    out->count = static_cast<uint8_t>(wanted);
    for (size_t i = 0; i < wanted; i++)
        out->components[i] = values[i];
    return true;
}

// The chain position of --start: the box's chain line and the index in it.
// The page is the caller's to free once the find holds the position.
TLine* startPosition(OLKDoc* doc, const FindOptions& o, int* index, OLKPage** held)
{
    // The page is handed out before any test, so the caller can free it even when no position is
    // found.
    OLKPage* page = olkDocGetPage(doc, o.startPage);
    *held = page;
    if (!page)
        return nullptr;
    TLine* first = nullptr;
    TLine* found = nullptr;
    if (!olkFindMakeEditable(page, &first)) {
        // Inserting at the front reverses the page's list, so box 0 is the last entry in it.
        // Entries without a galley are skipped and take no number.
        std::vector<IPVis*> galleys;
        for (Galley* e = page->ipPage->galleys; e; e = e->next)
            if (IPVis* g = ipTLGalleyOfEntry(e))
                galleys.insert(galleys.begin(), g);
        if (o.startBox >= 0 && static_cast<size_t>(o.startBox) < galleys.size()) {
            int k = o.startChar;
            for (TLine* l = ipTLGetFirst(ipTLGalleyGetFirstLine(galleys[static_cast<size_t>(o.startBox)])); l;
                 l = l->next) {
                // With lines of 10 and 5 characters, start 12 fails the first test, becomes 2 and
                // lands at index 2 of the second line. An offset at or past the chain's total
                // length finds no line.
                if (k < l->numChars) {
                    found = l;
                    *index = k;
                    break;
                }
                k -= l->numChars;
            }
        }
    }
    return found;
}

// Copies the text out and frees the buffer received; a null buffer becomes an empty string.
std::u16string selectionText(TLSelection* selection)
{
    IChar* text = ipTLSelectGetUnicharStr(selection);
    std::u16string out = text ? text : u"";
    std::free(text);
    return out;
}

} // namespace

bool findColourParse(const std::string& text, IPColour* out)
{
    return colourOf(text, out);
}

// Returns 1 when the argument was taken, 0 when it is no find option and -1 when its value is
// missing or bad. For an option with a value, *i is left on that value, so the caller's loop
// increment steps past both.
int findOptionParse(FindOptions& o, int argc, char** argv, int* i)
{
    std::string a = argv[*i];
    auto value = [&](std::string* out) {
        if (*i + 1 >= argc)
            return false;
        *out = argv[++*i];
        return true;
    };
    std::string v;
    if (a == "--case")
        o.matchCase = true;
    else if (a == "--whole")
        o.whole = true;
    else if (a == "--wild")
        o.wild = true;
    else if (a == "--fields")
        o.fields = true;
    else if (a == "--even")
        o.even = true;
    else if (a == "--odd")
        o.odd = true;
    else if (a == "--no-fill")
        o.noFill = true;
    else if (a == "--no-stroke")
        o.noStroke = true;
    else if (a == "--start") {
        if (!value(&v))
            return -1;
        // "3" converts one number and "3:0:12" three; "3:0" converts two and is refused, since a
        // box needs a character with it.
        int n = std::sscanf(v.c_str(), "%d:%d:%d", &o.startPage, &o.startBox, &o.startChar);
        if ((n != 1 && n != 3) || o.startPage < 0 || (n == 3 && (o.startBox < 0 || o.startChar < 0)))
            return -1;
    } else if (a == "--range") {
        if (!value(&v) || std::sscanf(v.c_str(), "%d-%d", &o.rangeFirst, &o.rangeLast) != 2 || o.rangeFirst < 0
            || o.rangeLast < o.rangeFirst)
            return -1;
    } else if (a == "--size") {
        char* end = nullptr;
        if (!value(&v))
            return -1;
        o.size = std::strtof(v.c_str(), &end);
        // Text after the number, as in "12pt", is refused, and so are zero, negative, NaN and
        // infinite sizes.
        if (*end || !(o.size > 0) || !std::isfinite(o.size))
            return -1;
    } else if (a == "--font") {
        if (!value(&o.font) || o.font.size() >= 500)
            return -1;
    } else if (a == "--fill") {
        if (!value(&v) || !colourOf(v, &o.fill))
            return -1;
        o.haveFill = true;
    } else if (a == "--stroke") {
        if (!value(&v) || !colourOf(v, &o.stroke))
            return -1;
        o.haveStroke = true;
    } else {
        return 0;
    }
    // Tested after every option taken, so the clash is caught in whichever order the two are
    // given.
    if (o.even && o.odd)
        return -1;
    return 1;
}

// Creates the find, then sets its criteria, its range or start, and its page filters. Returns null
// when creation fails; otherwise the caller frees the find. The criteria receive pointers into o,
// which cmdFind keeps alive until the find is freed.
OLKFind* findOptionsMake(FindOptions& o, OLKDoc* doc)
{
    // Installed faces through fontconfig, as the application finds them.
    ipSetSystemFontPathFromFontconfig();
    olkClearError();
    ipRegisterSystemFontEnumerator(ipFontconfigEnumerator);
    ipSetSystemFontEnumerator();
    IChar* pattern = o.pattern == "-" ? nullptr : utf8toistrAlloc(o.pattern.c_str());
    OLKFind* find = olkFindCreate(doc, pattern, o.matchCase, o.whole);
    std::free(pattern);
    if (!find)
        return nullptr;
    olkFindSetWildcards(find, o.wild);
    std::strncpy(o.fontBuffer, o.font.c_str(), sizeof o.fontBuffer - 1);
    // With --no-fill alone any colour stands for "not filled".
    IPColour* fill = o.haveFill || o.noFill ? &o.fill : nullptr;
    IPColour* stroke = o.haveStroke || o.noStroke ? &o.stroke : nullptr;
    // Page 0 is fetched only to supply the criteria call with its page, and is freed straight
    // after.
    OLKPage* first = olkDocGetPage(doc, 0);
    olkFindSetCriteria(find, first ? first->ipPage : nullptr, nullptr, o.font.empty() ? nullptr : o.fontBuffer, fill,
        o.noFill, stroke, o.noStroke, o.size);
    if (first)
        olkPageFree(first);
    olkClearError();
    int pages = olkDocGetNumPages(doc);
    // A range wins over --start, which is then ignored. Its end is clamped to the document: 3-50
    // in ten pages becomes 3-9.
    if (o.rangeFirst >= 0) {
        olkFindSetPageRange(find, o.rangeFirst, std::min(o.rangeLast, pages - 1));
    } else if (o.startPage >= 0) {
        int index = 0;
        OLKPage* held = nullptr;
        TLine* line = o.startBox >= 0 ? startPosition(doc, o, &index, &held) : nullptr;
        olkClearError();
        // The held page is freed only after this call, because the line passed in was found on it.
        // Without a box, the line is null and the index 0.
        olkFindSetStart(find, std::min(o.startPage, pages - 1), line, index);
        if (held)
            olkPageFree(held);
    }
    if (o.even)
        olkFindSetEvenPagesOnly(find);
    if (o.odd)
        olkFindSetOddPagesOnly(find);
    olkFindSetFieldMode(find, o.fields);
    return find;
}

// Escapes quotes, backslashes and control characters so that each match stays on one output line;
// a tab becomes \x09.
std::string findQuote(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n' || c == 10) {
            out += "\\n";
        } else if (c == 13) {
            out += "\\r";
        } else if (c == 0xFFFE) {
            out += ' ';
        } else if (c < 32) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
            out += buffer;
        } else {
            // Zero filling keeps the bytes terminated whatever length the character encodes to.
            char utf8[8] = {0};
            istrPutUtf8(utf8, c);
            out += utf8;
        }
    }
    return out;
}

int cmdFind(int argc, char** argv)
{
    FindOptions o;
    const char* input = nullptr;
    const char* password = nullptr;
    bool havePattern = false;
    for (int i = 1; i < argc; i++) {
        int taken = findOptionParse(o, argc, argv, &i);
        if (taken < 0)
            return toolUsage(*toolFindCommand("find"));
        if (taken)
            continue;
        // A trailing --password without a value falls through to the usage error below. A lone "-"
        // passes that test, as its second character is no dash, and so can serve as the pattern.
        if (std::strcmp(argv[i], "--password") == 0 && i + 1 < argc)
            password = argv[++i];
        else if (argv[i][0] == '-' && argv[i][1] == '-')
            return toolUsage(*toolFindCommand("find"));
        else if (!input)
            input = argv[i];
        else if (!havePattern) {
            o.pattern = argv[i];
            havePattern = true;
        } else
            return toolUsage(*toolFindCommand("find"));
    }
    if (!input || !havePattern || o.pattern.empty())
        return toolUsage(*toolFindCommand("find"));
    return toolWithPdf(
        input, password,
        [&](IPDoc* ipDoc) {
            Runway* engine = runwayCreate(nullptr);
            OLKDoc* doc = engine ? olkDocCreateFromIPDoc(engine, ipDoc, 0) : nullptr;
            OLKFind* find = doc ? findOptionsMake(o, doc) : nullptr;
            // One test covers all three steps, since a null engine or document leaves find null
            // too.
            if (!find) {
                olkDocFree(doc);
                runwayFree(engine);
                return toolCodedError();
            }
            while (TLSelection* match = olkFindNext(find)) {
                // A match without a line is printed with page -1.
                int page = match->line ? ipTLGetPageNum(match->line) : -1;
                std::printf("match %d \"%s\" lead=\"%s\" trail=\"%s\"\n", page,
                    findQuote(selectionText(match)).c_str(), findQuote(find->leadText).c_str(),
                    findQuote(find->trailText).c_str());
                // Each match belongs to this loop and is released before the next search.
                std::free(match);
            }
            // The totals are read from the find, so they must be printed before it is freed.
            std::printf("matches=%d cancelled=%d\n", find->matchCount, find->cancelled ? 1 : 0);
            olkFindFree(find);
            olkDocFree(doc);
            runwayFree(engine);
            // Drops any error left by the search; the command returns 0 even with no matches.
            olkClearError();
            return 0;
        },
        true);
}
