// quarntool edit <in.pdf> <script|-> [--out <out.pdf> [--final]] [--password P]
// Runs the script's lines on one document, then with --out saves it (edited
// pages are written anew by the save). Blank lines and lines starting with '#'
// are skipped; pages are 0-based; coordinates are in the page's unrotated user
// space; colours are gray:<g>, rgb:<r>,<g>,<b> or cmyk:<c>,<m>,<y>,<k>.
// Exit 0; 1 with "line <n>: <message>" on stderr (nothing is saved); 2 for bad
// usage, or --out naming the input.
//
// Lines:
//   page <n>                       load page n and clear the selection (a page read
//                                  only up to an error is edited as read, with a warning)
//   list                           the display list depth-first, guides left out:
//                                  <n> <depth> <kind> <l> <b> <r> <t> [locked] [hidden]
//   pick <x> <y> [<tol>]           pick (toggle) the topmost object at the point
//   select <n>...                  add objects by list number
//   select-rect <l> <b> <r> <t>    toggle what meets the rectangle
//   select-all | clear | selection
//   move <dx> <dy>                 group "move", a kind-1 step per entry
//   transform <a> <b> <c> <d> <e> <f> [<factor>]   group "transform", kind 2
//   forward | backward | hide | show-all
//   fill <colour> | stroke <colour> | remove-fill | remove-stroke | line-width <w>
//   delete | remove-in-rects <l> <b> <r> <t>... | resize <sx> <sy>
//   draw-line <x1> <y1> <x2> <y2> | draw-rect <l> <b> <r> <t> |
//   draw-ellipse <l> <b> <r> <t> | draw-polygon <x> <y>... [closed]
//       each with optional fill=<colour> stroke=<colour> width=<w>
//   begin <name> | end | suspend on|off | redact <text> [whole-word] [wildcard]
//   undo                           "undo page=<p> area=<l> <b> <r> <t> group=<v>" or "undo none"
//   stack                          "stack <n>", then "<kind>\t<name>" per record from the top
//
// Text lines (a position <g>:<k> is character k, 0-based, of the chain that
// holds galley g, counting every character object of the chain's lines from
// its first line, markers and soft hyphens included; boxes in display space):
//   editable                       make the page's text lines and galleys: "galleys <n>"
//   galleys                        per galley of the page, oldest first: "galley <id> <l> <b>
//                                  <r> <t> lines=<n> chars=<n> prev=<id|0> next=<id|0>
//                                  valign=<T|M|B|F> overset=<0|1>"
//   tlines <g>                     per line of the chain: "<galley id>\t<k of its first
//                                  character>\t<l> <b> <r> <t>\t<text>" (0xFFFE a space,
//                                  markers 10 \p, 1 \q, 13 \n, 9 \t, a soft hyphen \-, \ \\)
//   para <g>:<k>                   "para", " <key>=<value>" per paragraph attribute found
//                                  through inheritance, " style=<nearest named style>"
//   para-set <g>:<k> <key> <value> set a paragraph attribute (group "Paragraph")
//   touch                          mark the page edited: --out writes it anew
//   new-box <l> <b> <r> <t> [<size> [<font name>]]   a new text box: "galley <id>"
//   insert <g>:<k> <text>          in an undo group "Insert", the text put in at the
//                                  position (k may be the chain's count: its end):
//                                  "inserted <n>" (characters added). The text is the
//                                  rest of the line after the one space that follows
//                                  the position, byte for byte; escapes \p (10), \n
//                                  (13), \t (9), \uXXXX and \\ (a backslash)
//   delete-chars <g>:<k> <n>       in an undo group "Delete", n characters from the
//                                  position deleted: "deleted <n>" (characters removed)
//   select-text <g>:<k> <n> | select-word <g>:<k> | select-para <g>:<k> |
//   select-galley <g> | select-chain <g> | select-field <g>:<k>
//                                  the current text selection: "text-selection <g>:<k>
//                                  <length>" (g the galley of its first character), or
//                                  "text-selection none"
//   selection-text                 'text "<text>"', escaped as tlines, " as \"
//   selection-boxes                "box <page> <l> <b> <r> <t>" per line box of the
//                                  text selection, page by page
//   smart-quotes on|off            the thread's smart-quotes setting
// Layout lines (galleys by id, positions as above; boxes in page space):
//   layout <g>:<k>                 in an undo group "Layout", the paragraph that holds
//                                  the position broken into lines by its TextAlign, and
//                                  the text below it laid out again where it moved:
//                                  "layout lines=<n> hyphens=<n> tight=<n>" (its lines,
//                                  those ending in a soft hyphen, those set tight)
//   box <g> <l> <b> <r> <t>        the galley's box (undo group "Box")
//   box-rotated <g> <l> <b> <r> <t>  the same for a box that may be rotated
//   valign <g> T|M|B|F             the chain's vertical alignment, applied to a galley
//                                  alone in its chain (undo group "Alignment")
//   grow <g>                       the chain's last galley follows its text when the
//                                  galley may grow (undo group "Grow")
//   galley-set <g> <key> <value>   a key of the galley's dictionary (CanGrow,
//                                  MinHeight, GrowthStep, MoveObjects...), value as para-set
//   hyphenate off|<lang>           the document's hyphenation, with the patterns
//                                  hyph-<lang>.tex for the thread (e.g. en-us)
//   justify-budget <steps>|clock   the justification search's guard: a step budget
//                                  per "second", or the steady clock
//   squeeze on|off                 lines may be set tighter than natural spacing
// Annotation lines (items of the current page in list order; colours rgb:<r>,<g>,<b>):
//   annots                         the page's items as quarntool annots prints them
//   annot <index>                  make the item the current one
//   annot-move <dx> <dy> | annot-rect <l> <b> <r> <t>
//   annot-colour <colour> | annot-stroke-colour <colour> | annot-fill on|off |
//   annot-width <w> | annot-opacity <v> | annot-icon <name>
//   annot-add note|stamp|freetext|square|circle|line|ink|polygon|highlight <l> <b> <r> <t>
//       [icon=<name>] [stamp=<name>] [colour=<colour>] [author=<text>] [contents=<text>]
//       [quads=<numbers, comma-separated>]: a new item, made the current one: "annot <index>";
//       highlights take 8 numbers a quad (QuadPoints order), ink and polygons x,y points
//   annot-text [author=<text>] [contents=<text>] [subject=<text>]
//   annot-delete | annot-restore   remove the current item; put the last removed back
//   link-add <l> <b> <r> <t> url=<text>|launch=<path>|goto=<page>
// After a text group, undo's line ends in " reflow=<0|1|2>" (the reflow it asks
// for, which undo then runs: 1 the line in place, 2 the chain); stack names
// text steps by their step name.
//
// --final saves as final: none of the private editing data is written.
// Character attribute lines (on the current text selection; each setter in its
// undo group, then the chain reflowed):
//   attrs                          "attrs font=<family|mixed> size=<n|-1> bold=<0|1>
//                                  italic=<0|1> underline=<0|1> strike=<0|1> rise=<v|mixed>
//                                  position=<-1|0|1|mixed> char-space=<v|mixed>
//                                  word-space=<v|mixed> hscale=<v|mixed>
//                                  fill=<colour|none|mixed> stroke=<colour|none|mixed>"
//   font <name> | family <name> | style normal|bold|italic|bold-italic | size <pt> |
//   position super|sub|normal | rise <v> | char-space <v> | word-space <v> |
//   hscale <percent> | text-fill <colour>|none | text-stroke <colour>|none |
//   char-attr <key> <PDF value>
// Paragraph lines, on the current text selection (each in its undo group, then the
// chain is reflowed):
//   para-attr <key> <value>        the key on every paragraph the selection touches
//                                  (value as para-set: /Name, number, true|false)
//   para-common <key>              "para-common <value>" when every touched paragraph
//                                  has it equal, "para-common mixed" when not, and
//                                  "para-common null" when none has it
//   indent <amount>                every touched paragraph's StartIndent (not below 0)
//   start-x <v> | end-x <v>        the left (right) limit of the selected lines
//   mark-change                    the document's change number on the touched
//                                  paragraphs (CI) and the selected characters
// New text boxes with their text (the current page; box in display space):
//   new-text-box <l> <b> <r> <t> <size> <font> <L|C|R|F> <T|M|B|F> <text>
//                                  in an undo group "New Text Box", a box holding the
//                                  text (the rest of the line, escapes as insert), laid
//                                  out: "galley <id>"; font a document font's or an
//                                  installed face's name, or a font file's path
// Form field box line (current page; page space):
//   field-box <x> <y> [<size>] [check]   where a new field clicked at the point goes:
//                                  "fieldbox <l> <b> <r> <t> text=<0|1> check=<0|1>" or
//                                  "fieldbox none"; underscore text there is split
// Decoration lines (on the current text selection; each in its undo group, then the
// chain reflowed):
//   underline on|off | strike on|off
//   decoration under|strike <key>=<value>...   keys on, offset, width, colour, label,
//                                  auto-offset, auto-width, auto-colour (0|1); a label's
//                                  value is the rest of the line
//   redact-text                    blank the selection and draw a bar over its place
//   detect-underlines on|off       drawn lines under text become underlines at editable
//   show-invisibles on|off         the thread's show-invisibles setting
// Form-field lines (records of the current page in list order; colours rgb:<r>,<g>,<b>;
// changed appearances are rebuilt by the save):
//   field <index>                  make the record the current field
//   field-text <text>              a text field's value (the rest of the line, UTF-8)
//   field-check on|off | field-select <index> <text> | field-select-many <text>... |
//   field-top <index> | field-bg <colour>|none | field-border <colour>|none |
//   field-border-width <w>|-1 | field-font <size> <colour> <name> <base font> |
//   field-radio-group <name>|new <name> | field-remove | field-restore (the last removed
//                                  field back in its place)
//   field-options <export>=<display>... | field-maxlen <n> | field-align L|C|R [multiline] |
//   field-flags <Ff> | field-readonly on|off | field-required on|off | field-default <text> |
//   field-caption <text> | field-tooltip <text> | field-name <text>
//                                  each prints "changed=<0|1>"
// field-add text|button|combo|check|radio|list <l> <b> <r> <t> [group=<index>] [<key>=<value>...]
//                                  a new field on the current page, made the current field:
//                                  "field <index> <name>"; group= names the radio button (by
//                                  list index) whose group a new radio button joins; keys are
//                                  the new-field settings bgColour, borderColour, textColour
//                                  (rgb:<r>,<g>,<b>), borderWidth, fontName, fontSize,
//                                  annotFlags, readOnly, required, align, maxLen, textFlags,
//                                  choiceFlags (numbers; -1 unset)
// Tab-stop lines (positions from the galley's left edge):
//   tabs <g>:<k>                   per stop of the paragraph, in array order: "tab <L|R|C|D|S>
//                                  <pos> leader=<U+XXXX|0> trailers=<0|1> inherits=<0|1>"
//                                  [" name=Bullet"]; "default" when it has no Tabs
//   tab-add <kind> <pos> | tab-remove <pos> | tab-move <pos> <new pos> |
//   tab-kind <pos> <kind> | tab-leader <pos> <char|0>   on the current text selection
//                                  (each in its undo group, then the chain reflowed)
//   tabs-common                    the tabs lines of the stops every touched paragraph has,
//                                  or "tabs-common none"
//   detect-tabs on|off             tabs and dot leaders are recognised at editable
#include "tools/commands.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/language/hyphenate.h"
#include "global/text/istr.h"
#include "global/text/utils.h"
#include "ipannot.h"
#include "ipannotappearance.h"
#include "iparrow.h"
#include "ipd.h"
#include "ipinsertimage.h"
#include "ipdoc.h"
#include "ipdocinfo.h"
#include "ipfannot.h"
#include "ipfdict.h"
#include "ipfieldbox.h"
#include "ipfield.h"
#include "ipfont.h"
#include "ipinteractiveform.h"
#include "ipfarray.h"
#include "ipobjarray.h"
#include "ipinteractivefromadd.h"
#include "ipfontlist.h"
#include "ipfontunicode.h"
#include "ipfpath.h"
#include "ipgstate.h"
#include "ipnametree.h"
#include "ipgroup.h"
#include "ipobjprint.h"
#include "ippage.h"
#include "ippathgeom.h"
#include "ipselect.h"
#include "ipselectcopy.h"
#include "ipselectappearance.h"
#include "ipselecttext.h"
#include "ipstring.h"
#include "ipserialise.h"
#include "ipsettings.h"
#include "ipstyle.h"
#include "iptlautofit.h"
#include "iptlgalley.h"
#include "iptlgalleysplit.h"
#include "iptlgalleydict.h"
#include "iptllist.h"
#include "iptldecorate.h"
#include "iptlrunaround.h"
#include "iptlreflow.h"
#include "iptlreplacexml.h"
#include "global/text/olkxml.h"
#include "iptline.h"
#include "iptlchain.h"
#include "iptlclip.h"
#include "iptlfield.h"
#include "iptltranslate.h"
#include "iplayers.h"
#include "iptledit.h"
#include "iptlpage.h"
#include "iptlreplace.h"
#include "iptlselect.h"
#include "iptlundo.h"
#include "iptext.h"
#include "iptlstyle.h"
#include "iptltab.h"
#include "ipvisual.h"
#include "runway2/olktlines.h"
#include "tools/toolsupport.h"

#include <algorithm>
#include <functional>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

const ToolCommand kEditCommand = {
    "edit", "<in.pdf> <script|-> [--out <out.pdf> [--final]] [--password P]", cmdEdit};

struct Failure {
    std::string message;
};

[[noreturn]] void fail(const std::string& message)
{
    throw Failure {message};
}

// A line of the script takes n arguments after its word.
// The rest of a script line after its first n words, as written.
std::string lineRest(const std::string& raw, int n)
{
    size_t at = 0;
    for (int k = 0; k < n; k++) {
        while (at < raw.size() && std::isspace(static_cast<unsigned char>(raw[at])))
            at++;
        while (at < raw.size() && !std::isspace(static_cast<unsigned char>(raw[at])))
            at++;
    }
    if (at < raw.size())
        at++;
    std::string rest = raw.substr(std::min(at, raw.size()));
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n'))
        rest.pop_back();
    return rest;
}

void cmdEditArgCount(const std::vector<std::string>& w, size_t n)
{
    if (w.size() != n + 1)
        fail(w[0] + " takes " + std::to_string(n) + " argument" + (n == 1 ? "" : "s"));
}

// "missing <count> U+XXXX..." when the line's text had characters that went
// in raw: no font of the document or the machine shows them.
void printMissing()
{
    int count = 0;
    const uint16_t* list = ipGetMissingCharList(&count);
    if (count <= 0)
        return;
    std::printf("missing %d", count);
    for (int i = 0; i < count; i++)
        std::printf(" U+%04X", list[i]);
    std::printf("\n");
}

[[noreturn]] void failLibrary()
{
    const char* m = olkGetErrorMessage();
    int code = olkGetError();
    fail(std::string(m && *m ? m : olkErrorCodeText(code)) + " (" + std::to_string(code) + ")");
}

float scriptNumber(const std::string& text)
{
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end || errno || !std::isfinite(v) || std::fabs(v) > 1e9)
        fail("not a number: " + text);
    return static_cast<float>(v);
}

long whole(const std::string& text)
{
    long v = 0;
    if (!toolParseNumber(text.c_str(), &v))
        fail("not a whole number: " + text);
    return v;
}

IPColour parseColour(const std::string& text)
{
    IPColour c;
    ipColourReset(&c);
    size_t colon = text.find(':');
    std::string space = text.substr(0, colon);
    std::vector<float> values;
    if (colon != std::string::npos) {
        std::stringstream parts(text.substr(colon + 1));
        std::string part;
        while (std::getline(parts, part, ','))
            values.push_back(scriptNumber(part));
    }
    size_t wanted = space == "gray" ? 1 : space == "rgb" ? 3 : space == "cmyk" ? 4 : 0;
    if (!wanted || values.size() != wanted)
        fail("not a colour: " + text);
    c.family = space == "gray" ? IP_COLOUR_DEVICE_GRAY : space == "rgb" ? IP_COLOUR_DEVICE_RGB : IP_COLOUR_DEVICE_CMYK;
    c.count = static_cast<uint8_t>(wanted);
    for (size_t i = 0; i < wanted; i++) {
        if (values[i] < 0 || values[i] > 1)
            fail("colour component out of range: " + text);
        c.components[i] = values[i];
    }
    return c;
}

std::string num(double v)
{
    return olkFloatToStr(v);
}

std::string normalisedBox(const OLKRect& raw)
{
    OLKRect r = raw;
    rectNormalise(&r);
    return num(r.left) + " " + num(r.bottom) + " " + num(r.right) + " " + num(r.top);
}

const char* groupName(int kind)
{
    switch (kind) {
    case IP_GROUP_SELECT: return "select";
    case IP_GROUP_CLIP: return "clip";
    case IP_GROUP_SHADE: return "shade";
    case IP_GROUP_FORM: return "form";
    case IP_GROUP_TEXT: return "text";
    case IP_GROUP_PRIVATE: return "private";
    case IP_GROUP_INTERACTIVE: return "interactive";
    case IP_GROUP_ARROWS: return "arrows";
    case IP_GROUP_BORDER: return "border";
    case IP_GROUP_SIGNATURE: return "signature";
    default: return "none";
    }
}

std::string kindOf(const IPVis* v)
{
    switch (v->kind) {
    case IP_VIS_TEXT: return "text";
    case IP_VIS_PATH: return "path/" + std::to_string(static_cast<const IPVisPath*>(v)->paintOp);
    case IP_VIS_IMAGE: return "image";
    case IP_VIS_INLINE_IMAGE: return "inline-image";
    case IP_VIS_GROUP: return std::string("group/") + groupName(static_cast<const IPVisGroup*>(v)->groupKind);
    case IP_VIS_FORM_END: return "form-end";
    case IP_VIS_BDC: return "bdc";
    case IP_VIS_BMC: return "bmc";
    case IP_VIS_MP: return "mp";
    case IP_VIS_DP: return "dp";
    case IP_VIS_EMC: return "emc";
    default: return "other";
    }
}

struct Listed {
    IPVis* vis;
    int depth;
};

void walk(IPVis* first, int depth, std::vector<Listed>& out)
{
    for (IPVis* v = first; v; v = v->next) {
        if (ipVisIsGuide(v))
            continue;
        out.push_back({v, depth});
        if (IPVis* child = ipGroupGetFirstChild(v))
            walk(child, depth + 1, out);
    }
}

// ---------------------------------------------------------------------------
// Text lines and galleys

// The galleys of a page that are not deleted, oldest first (the page keeps
// its list newest first).
std::vector<IPVis*> pageGalleys(IPPage* page)
{
    std::vector<IPVis*> out;
    for (Galley* e = page ? page->galleys : nullptr; e; e = e->next) {
        IPVis* g = ipTLGalleyOfEntry(e);
        if (g && !ipTLGalleyIsDeleted(g))
            out.insert(out.begin(), g);
    }
    return out;
}

// A galley's box in display space.
std::string galleyBox(IPVis* galley)
{
    OLKRect r {};
    ipTLGalleyGetBBox(galley, &r);
    return normalisedBox(r);
}

int galleyIdOf(IPVis* galley)
{
    return galley ? ipTLGalleyGetId(galley) : 0;
}

// The galley before and after the galley in its chain (NULL at the ends).
IPVis* chainPrev(IPVis* galley)
{
    TLine* first = ipTLGalleyGetFirstLine(galley);
    return first && first->prev ? first->prev->galley : nullptr;
}
IPVis* chainNext(IPVis* galley)
{
    TLine* last = ipTLGalleyGetLastLine(galley);
    return last && last->next ? last->next->galley : nullptr;
}

// A line's text as tlines shows it.
std::string lineText(TLine* line)
{
    std::string out;
    IPDict* span = nullptr; // the replacement-text span of the last character
    uint32_t high = 0; // a high surrogate waiting for its low half
    auto put = [&](uint32_t u) {
        if (high) {
            uint32_t h = high;
            high = 0;
            if (u >= 0xDC00 && u < 0xE000) {
                toolAppendUtf8(out, 0x10000 + ((h - 0xD800) << 10) + (u - 0xDC00));
                return;
            }
            toolAppendUtf8(out, 0xFFFD);
        }
        if (u >= 0xD800 && u < 0xDC00) {
            high = u;
            return;
        }
        if (u >= 0xDC00 && u < 0xE000)
            u = 0xFFFD;
        if (u == '\\')
            out += "\\\\";
        else if (u < 32 || u == 0xFFFE || u == 0xFFFC)
            out += ' ';
        else
            toolAppendUtf8(out, u);
    };
    for (int i = 0; i < line->numChars; i++) {
        IPVisText* c = line->chars[i];
        const char* escape = nullptr;
        if (ipTLCharIsMarker(line, i)) {
            switch (c->chars && c->chars->count ? c->chars->records()[0].code : 0) {
            case 10: escape = "\\p"; break;
            case 1: escape = "\\q"; break;
            case 13: escape = "\\n"; break;
            case 9: escape = "\\t"; break;
            default: escape = " "; break;
            }
        } else if (ipVisGetIntProp(c, "SoftHyphen") == 1) {
            escape = "\\-";
        } else if (ipTextIsTabLeader(c)) {
            escape = "\\t"; // a filled leader is a tab of the text
        }
        if (escape) {
            if (high) {
                high = 0;
                toolAppendUtf8(out, 0xFFFD);
            }
            out += escape;
            continue;
        }
        // Glyphs drawn under a replacement text read as that text, once.
        IPDict* actual = nullptr;
        bool spacer = c->chars && c->chars->count > 0 && c->chars->records()[0].unicode == 0xFFFE;
        if (!spacer && c->mcTag.type == IPOBJ_DICT && c->mcTag.v.dict) {
            IPObj* value = ipDictGetQuietStr(c->mcTag.v.dict, "ActualText", IPOBJ_STRING);
            olkClearError();
            actual = value ? c->mcTag.v.dict : nullptr;
            if (actual && actual != span) {
                IChar* text = ipStringDecodeText(value->v.string);
                olkClearError();
                for (size_t k = 0; text && text[k]; k++)
                    put(text[k]);
                std::free(text);
            }
        }
        span = actual;
        if (actual)
            continue;
        // A glyph read as several characters is one record: its font gives
        // the whole text.
        if (c->chars && c->chars->count == 1 && !(c->runFlags & IP_RUN_UNICODE) && c->font) {
            IChar* text = ipFontGetUnicodeStr(static_cast<IPFont*>(c->font), c->chars->records()[0].code);
            olkClearError();
            size_t n = text ? istrlen(text) : 0;
            if (n > 1) {
                for (size_t k = 0; k < n; k++)
                    put(text[k]);
                std::free(text);
                continue;
            }
            std::free(text);
        }
        for (int k = 0; c->chars && k < c->chars->count; k++) {
            uint32_t u = c->chars->records()[k].unicode;
            put(u == 0 ? 0xFFFE : u);
        }
    }
    if (high)
        toolAppendUtf8(out, 0xFFFD);
    return out;
}

// The paragraph attributes quarntool shows, in their table's order.
const char* const kParaKeys[] = {"TextAlign", "TextIndent", "StartIndent", "EndIndent", "LeadingMode", "Leading",
    "SpaceAfter", "FontSize", "FontName", "FSwatch", "SSwatch", "NoHyphenate", "MinCharSqueeze", "MaxCharSqueeze",
    "MinWordSqueeze", "MaxWordSqueeze", "EditCount", "ListType", "ListLevel"};

std::string valueText(const IPObj* value)
{
    if (value->type == IPOBJ_REAL) {
        char buffer[64];
        ipFormatReal(buffer, sizeof buffer, value->v.r);
        return buffer;
    }
    char* text = ipObjToText(value);
    std::string out = text ? text : "null";
    std::free(text);
    return out;
}

// A value of a script in PDF syntax: an integer, a real, a name, true or false.
IPObj scriptValue(const std::string& text)
{
    IPObj v {};
    if (text == "true" || text == "false") {
        ipObjSetBool(text == "true", &v);
    } else if (text.size() > 1 && text[0] == '/') {
        if (text.size() > 128)
            fail("name too long: " + text);
        ipObjSetName(text.c_str() + 1, &v);
    } else if (text.find_first_not_of("+-0123456789") == std::string::npos) {
        long n = whole(text);
        if (n < INT32_MIN || n > INT32_MAX)
            fail("integer out of range: " + text);
        ipObjSetInt(static_cast<int>(n), &v);
    } else {
        ipObjSetReal(scriptNumber(text), &v);
    }
    return v;
}

class Session
{
public:
    explicit Session(IPDoc* doc) : doc_(doc), sel_(ipDocGetSelection(doc)) {}
    ~Session()
    {
        std::free(text_);
        std::free(copy_);
        if (deleted_)
            ipAnnotItemFree(deleted_);
        for (IPPage* p : held_)
            ipPageRelease(p);
    }

    void run(const std::vector<std::string>& words);
    // The script line the words came from, as read.
    void setRawLine(const std::string& line) { raw_ = line; }

private:
    IPPage* page()
    {
        if (!page_)
            fail("no page loaded (use: page <n>)");
        return page_;
    }
    std::vector<Listed> listing() const
    {
        std::vector<Listed> out;
        if (page_)
            walk(ipPageGetFirstVis(page_), 0, out);
        return out;
    }
    long numberOf(const IPVis* v, const std::vector<Listed>& all) const
    {
        for (size_t i = 0; i < all.size(); i++) {
            if (all[i].vis == v)
                return static_cast<long>(i);
        }
        return -1;
    }
    void check(int rc)
    {
        if (rc)
            failLibrary();
    }
    void draw(const std::vector<std::string>& words);
    bool textLines(const std::vector<std::string>& words);
    bool textEdits(const std::vector<std::string>& words);
    bool layoutLines(const std::vector<std::string>& words);
    bool typingLines(const std::vector<std::string>& words);
    bool annotLines(const std::vector<std::string>& words);
    bool charAttrLines(const std::vector<std::string>& words);
    bool paraLines(const std::vector<std::string>& words);
    bool newBoxLines(const std::vector<std::string>& words);
    bool fieldBoxLines(const std::vector<std::string>& w);
    bool decorLines(const std::vector<std::string>& words);
    bool fieldLines(const std::vector<std::string>& words);
    bool fieldAddLines(const std::vector<std::string>& words);
    bool copyLines(const std::vector<std::string>& w);
    bool arrowLines(const std::vector<std::string>& w);
    bool galleySplitLines(const std::vector<std::string>& w);
    bool autofitLines(const std::vector<std::string>& w);
    bool chainLines(const std::vector<std::string>& w);
    bool xmlLines(const std::vector<std::string>& w);
    bool tfieldLines(const std::vector<std::string>& w);
    bool insimgLines(const std::vector<std::string>& w);
    bool placeLines(const std::vector<std::string>& w);
    bool appearanceLines(const std::vector<std::string>& w);
    bool transformLines(const std::vector<std::string>& w);
    bool tabLines(const std::vector<std::string>& w);
    bool runaroundLines(const std::vector<std::string>& w);
    bool listLines(const std::vector<std::string>& w);
    // The current form field: the page's record list, the record and its index
    // in list order (field-add makes a new record the current one).
    IPField* field()
    {
        if (!field_ || fieldPage_ != page_)
            fail("no current field (use: field <index>)");
        return field_;
    }
    void setCurrentField(IPField* field, long index)
    {
        fieldPage_ = page_;
        field_ = field;
        fieldIndex_ = index;
    }
    IPPage* fieldPage_ = nullptr; // the page the current field is on
    IPField* field_ = nullptr;
    long fieldIndex_ = -1;
    // The last field-remove, for field-restore: the record (freed with the
    // session unless restored), its page and its place in the list.
    struct RemovedField {
        IPField* field = nullptr;
        IPPage* page = nullptr;
        long index = -1;
        void set(IPField* f, IPPage* p, long at)
        {
            clear();
            field = f;
            page = p;
            index = at;
        }
        void clear()
        {
            if (field)
                ipFieldFree(nullptr, field);
            field = nullptr;
        }
        RemovedField() = default;
        RemovedField(const RemovedField&) = delete;
        RemovedField& operator=(const RemovedField&) = delete;
        ~RemovedField() { clear(); }
    };
    RemovedField removedField_;
    void annotAdd(const std::vector<std::string>& words);
    IPAnnotItem* annot()
    {
        if (!annot_)
            fail("no current annotation (use: annot <index>)");
        return annot_;
    }
    void setTextSelection(TLSelection* selection)
    {
        std::free(text_);
        text_ = selection;
    }
    TLSelection* textSelection()
    {
        if (!text_)
            fail("no text selection");
        return text_;
    }
    void printTextSelection();
    // The galley of that id on a page the session holds (the current page first).
    IPVis* galleyById(long id)
    {
        std::vector<IPPage*> pages {page_};
        pages.insert(pages.end(), held_.begin(), held_.end());
        for (IPPage* p : pages)
            for (IPVis* g : pageGalleys(p))
                if (ipTLGalleyGetId(g) == id)
                    return g;
        return nullptr;
    }
    // A galley named by an argument, or the line fails.
    IPVis* galleyArgument(const std::string& text)
    {
        IPVis* g = galleyById(whole(text));
        if (!g)
            fail("no galley " + text);
        return g;
    }
    // The chain position <g>:<k> as a line and an index into it.
    // atEnd: the chain's count names the position after its last character.
    TLine* position(const std::string& text, int* index, bool atEnd = false)
    {
        size_t colon = text.find(':');
        if (colon == std::string::npos)
            fail("not a position <galley>:<index>: " + text);
        long id = whole(text.substr(0, colon)), k = whole(text.substr(colon + 1));
        IPVis* g = galleyById(id);
        if (!g)
            fail("no galley " + text.substr(0, colon));
        for (TLine* line = ipTLGetFirst(ipTLGalleyGetFirstLine(g)); line; line = line->next) {
            if (k >= 0 && k < line->numChars) {
                *index = static_cast<int>(k);
                return line;
            }
            k -= line->numChars;
            if (atEnd && k == 0 && !line->next) {
                *index = line->numChars;
                return line;
            }
        }
        fail("no character " + text);
    }

    IPDoc* doc_;
    IPSelect* sel_;
    IPPage* page_ = nullptr;
    std::vector<IPPage*> held_;
    TLSelection* text_ = nullptr; // the current text selection
    TLCopy* copy_ = nullptr;      // the last text copy or cut
    long pageIndex_ = -1;
    IPAnnotItem* annot_ = nullptr;   // the current annotation item of the page
    IPAnnotItem* deleted_ = nullptr; // the last deleted item, for annot-restore
    std::string raw_;
};

void Session::draw(const std::vector<std::string>& w)
{
    IPColour fill {}, stroke {};
    bool hasFill = false, hasStroke = false;
    float width = 1;
    std::vector<float> values;
    bool closed = false;
    for (size_t i = 1; i < w.size(); i++) {
        const std::string& a = w[i];
        if (a.rfind("fill=", 0) == 0) {
            fill = parseColour(a.substr(5));
            hasFill = true;
        } else if (a.rfind("stroke=", 0) == 0) {
            stroke = parseColour(a.substr(7));
            hasStroke = true;
        } else if (a.rfind("width=", 0) == 0) {
            width = scriptNumber(a.substr(6));
            if (width < 0 || width > IP_PATH_MAX_LINE_WIDTH)
                fail("width out of range: " + a);
        } else if (a == "closed" && w[0] == "draw-polygon") {
            closed = true;
        } else {
            values.push_back(scriptNumber(a));
        }
    }
    const IPColour* f = hasFill ? &fill : nullptr;
    const IPColour* s = hasStroke ? &stroke : nullptr;
    IPPage* pg = page();
    IPVisPath* made = nullptr;
    olkClearError();
    if (w[0] == "draw-line") {
        if (values.size() != 4)
            fail("draw-line takes <x1> <y1> <x2> <y2>");
        OLKPoint a {values[0], values[1]}, b {values[2], values[3]};
        made = ipPageAddLine(pg, &a, &b, nullptr, 1, s, f, width);
    } else if (w[0] == "draw-rect" || w[0] == "draw-ellipse") {
        if (values.size() != 4)
            fail(w[0] + " takes <l> <b> <r> <t>");
        OLKRect r;
        r.left = values[0];
        r.bottom = values[1];
        r.right = values[2];
        r.top = values[3];
        made = w[0] == "draw-rect" ? ipPageAddRectangle(pg, &r, nullptr, "add rectangle", 1, s, f, width)
                                   : ipPageAddEllipse(pg, &r, nullptr, 1, s, f, width);
    } else {
        if (values.size() < 4 || values.size() % 2)
            fail("draw-polygon takes <x> <y> pairs, at least two");
        std::vector<OLKPoint> pts;
        for (size_t i = 0; i < values.size(); i += 2)
            pts.push_back({values[i], values[i + 1]});
        made = ipPageAddPolygon(
            pg, pts.data(), static_cast<int>(pts.size()), nullptr, nullptr, nullptr, 1, s, f, width, closed ? 1 : 0);
    }
    if (!made) {
        if (olkGetError())
            failLibrary();
        fail("nothing drawn: the shape is empty");
    }
}

bool Session::textLines(const std::vector<std::string>& w)
{
    const std::string& op = w[0];
    if (op == "editable" || op == "new-box")
        toolUseInstalledFonts();
    auto args = [&](size_t n) { cmdEditArgCount(w, n); };
    if (op == "editable") {
        args(0);
        TLine* first = nullptr;
        check(olkPageBuildContentGalleys(page(), &first));
        std::printf("galleys %zu\n", pageGalleys(page()).size());
    } else if (op == "galleys") {
        args(0);
        for (IPVis* g : pageGalleys(page())) {
            IPVisGalley* record = ipTLGalleyOf(g);
            int valign = record ? record->vAlign : 0;
            std::printf("galley %d %s lines=%d chars=%d prev=%d next=%d valign=%c overset=%d\n", galleyIdOf(g),
                galleyBox(g).c_str(), ipTLGalleyCountAllLines(g), ipTLGalleyCountVisibleChars(g),
                galleyIdOf(chainPrev(g)), galleyIdOf(chainNext(g)), valign ? valign : 'T',
                ipTLGalleyIsOverset(g) ? 1 : 0);
        }
        olkClearError();
    } else if (op == "tlines") {
        args(1);
        IPVis* g = galleyById(whole(w[1]));
        if (!g)
            fail("no galley " + w[1]);
        long k = 0;
        for (TLine* line = ipTLGetFirst(ipTLGalleyGetFirstLine(g)); line; line = line->next) {
            std::printf("%d\t%ld\t%s\t%s\n", galleyIdOf(line->galley), k, normalisedBox(line->bbox).c_str(),
                lineText(line).c_str());
            k += line->numChars;
        }
    } else if (op == "para") {
        args(1);
        int index = 0;
        TLine* line = position(w[1], &index);
        IPDict* dict = ipTLGetParaAttribs(line);
        olkClearError();
        std::string out = "para";
        for (const char* key : kParaKeys) {
            IPObj* value = ipStyleGet(dict, key);
            if (value && value->type != IPOBJ_OPERATOR)
                out += std::string(" ") + key + "=" + valueText(value);
        }
        const char* style = ipStyleGetNameValue(dict, "Name");
        if (style)
            out += std::string(" style=") + style;
        olkClearError();
        std::printf("%s\n", out.c_str());
    } else if (op == "para-set") {
        args(3);
        int index = 0;
        TLine* line = position(w[1], &index);
        IPObj value = scriptValue(w[3]);
        ipSelectUndoBegin(sel_, "Paragraph");
        int rc = ipTLSetParaAttrib(line, w[2].c_str(), &value);
        ipSelectUndoEnd(sel_);
        if (rc)
            failLibrary();
    } else if (op == "touch") {
        args(0);
        ipPageSetEdited(page());
    } else if (op == "new-box") {
        if (w.size() < 5)
            fail("new-box takes <l> <b> <r> <t> [<size> [<font>]]");
        OLKRect r;
        r.left = scriptNumber(w[1]);
        r.bottom = scriptNumber(w[2]);
        r.right = scriptNumber(w[3]);
        r.top = scriptNumber(w[4]);
        float size = w.size() > 5 ? scriptNumber(w[5]) : 0;
        IPFont* font = nullptr;
        if (w.size() > 6) {
            // A font name may hold spaces ("Times New Roman").
            std::string name = w[6];
            for (size_t i = 7; i < w.size(); i++)
                name += " " + w[i];
            font = ipDocFindFontByExactName(doc_, name.c_str());
            if (!font) {
                // An installed face of that name, or one the machine's
                // aliases give for it.
                int count = 0, via = IP_FONT_VIA_NONE;
                IPFontListEntry* list = ipDocInstalledFontListBuilt(doc_, &count);
                int i = ipFontFindInstalled(list, count, name.c_str(), -1, &via, nullptr, 0);
                if (i >= 0 && via != IP_FONT_VIA_NONE && via != IP_FONT_VIA_TIMES)
                    font = ipFontListLoadEntryFont(list, i, doc_, 0, 0);
            }
            if (!font)
                fail("no font " + name);
        }
        olkClearError();
        TLine* first = ipTLCreateTextBox(page(), &r, size, font, nullptr);
        if (!first)
            failLibrary();
        std::printf("galley %d\n", galleyIdOf(first->galley));
    } else {
        return false;
    }
    return true;
}

// The text of an insert line: UTF-8 with the escapes \p (10), \n (13), \t (9),
// \uXXXX and \\, as 16-bit code units.
std::u16string scriptText(const std::string& raw)
{
    std::u16string out;
    auto putUnit = [&](uint32_t u) {
        if (u >= 0x10000) {
            u -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (u >> 10));
            out += static_cast<char16_t>(0xDC00 + (u & 0x3FF));
        } else {
            out += static_cast<char16_t>(u);
        }
    };
    size_t i = 0;
    while (i < raw.size()) {
        unsigned char b = static_cast<unsigned char>(raw[i]);
        if (b == '\\') {
            char e = i + 1 < raw.size() ? raw[i + 1] : 0;
            i += 2;
            switch (e) {
            case 'p': putUnit(10); break;
            case 'n': putUnit(13); break;
            case 't': putUnit(9); break;
            case '\\': putUnit('\\'); break;
            case 'u': {
                if (i + 4 > raw.size())
                    fail("\\u takes four hex digits");
                uint32_t v = 0;
                for (size_t k = i; k < i + 4; k++) {
                    char h = raw[k];
                    int d = h >= '0' && h <= '9' ? h - '0'
                        : h >= 'a' && h <= 'f'   ? h - 'a' + 10
                        : h >= 'A' && h <= 'F'   ? h - 'A' + 10
                                                 : -1;
                    if (d < 0)
                        fail("\\u takes four hex digits");
                    v = v * 16 + static_cast<uint32_t>(d);
                }
                if (v == 0)
                    fail("\\u0000 is not a character");
                i += 4;
                putUnit(v);
                break;
            }
            default: fail(std::string("unknown escape \\") + (e ? std::string(1, e) : std::string()));
            }
            continue;
        }
        // One UTF-8 sequence.
        int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || i + static_cast<size_t>(extra) >= raw.size() + (extra ? 0 : 1))
            fail("the text is not UTF-8");
        uint32_t u = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra; k++) {
            unsigned char c = static_cast<unsigned char>(raw[i + static_cast<size_t>(k)]);
            if ((c & 0xC0) != 0x80)
                fail("the text is not UTF-8");
            u = (u << 6) | (c & 0x3F);
        }
        static const uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (u < kLeast[extra] || u > 0x10FFFF || (u >= 0xD800 && u < 0xE000) || u == 0)
            fail("the text is not UTF-8");
        putUnit(u);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

// The rest of a raw line after its first two words and the one space that
// follows the second.
std::string restAfterTwoWords(const std::string& raw)
{
    size_t i = 0;
    for (int word = 0; word < 2; word++) {
        while (i < raw.size() && std::isspace(static_cast<unsigned char>(raw[i])))
            i++;
        while (i < raw.size() && !std::isspace(static_cast<unsigned char>(raw[i])))
            i++;
    }
    if (i < raw.size())
        i++; // the one space
    return raw.substr(std::min(i, raw.size()));
}

// Selected text as selection-text shows it.
std::string quotedText(const IChar* text)
{
    std::string out = "\"";
    for (const IChar* p = text; p && *p; p++) {
        uint32_t u = *p;
        if (u >= 0xD800 && u < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
            toolAppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (p[1] - 0xDC00));
            p++;
            continue;
        }
        switch (u) {
        case 10: out += "\\p"; break;
        case 1: out += "\\q"; break;
        case 13: out += "\\n"; break;
        case 9: out += "\\t"; break;
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case 173: out += "\\-"; break;
        default:
            if (u < 32 || u == 0xFFFE || u == 0xFFFC)
                out += ' ';
            else
                toolAppendUtf8(out, u >= 0xD800 && u < 0xE000 ? 0xFFFD : u);
        }
    }
    return out + "\"";
}

int chainCharCount(TLine* line)
{
    int n = 0;
    for (TLine* l = ipTLGetFirst(line); l; l = l->next)
        n += l->numChars;
    return n;
}

void Session::printTextSelection()
{
    int index = 0;
    TLine* start = text_ ? ipTLSelectGetStart(text_, &index) : nullptr;
    if (!start) {
        std::printf("text-selection none\n");
        return;
    }
    long k = index;
    for (TLine* l = ipTLGetFirst(start); l && l != start; l = l->next)
        k += l->numChars;
    std::printf("text-selection %d:%ld %d\n", galleyIdOf(start->galley), k, ipTLSelectGetLength(text_));
}

bool Session::textEdits(const std::vector<std::string>& w)
{
    const std::string& op = w[0];
    auto args = [&](size_t n) { cmdEditArgCount(w, n); };
    auto galleyArg = [&](const std::string& text) { return galleyArgument(text); };
    auto count = [&](const std::string& text) {
        long n = whole(text);
        if (n < INT32_MIN + 1 || n > INT32_MAX)
            fail("count out of range: " + text);
        return static_cast<int>(n);
    };
    if (op == "insert") {
        if (w.size() < 2)
            fail("insert takes <g>:<k> <text>");
        int index = 0;
        TLine* line = position(w[1], &index, true);
        std::u16string text = scriptText(restAfterTwoWords(raw_));
        int before = ipGetCharsAdded();
        ipSelectUndoBegin(sel_, "Insert");
        int n = ipTLInsertStr(line, index, text.c_str(), nullptr, 0, nullptr, nullptr);
        int rc = n < 0 ? olkErrorOr(OLK_E_INVALID_ARGUMENT) : 0;
        ipSelectUndoEnd(sel_);
        ipSetCharsAdded(before);
        if (rc)
            failLibrary();
        std::printf("inserted %d\n", n);
    } else if (op == "delete-chars") {
        args(2);
        int index = 0;
        TLine* line = position(w[1], &index);
        int n = count(w[2]);
        if (n <= 0)
            fail("delete-chars takes a positive count");
        TLSelection selection {};
        if (!ipTLSelectFromCount(line, index, n, &selection))
            fail("nothing to delete at " + w[1]);
        int before = chainCharCount(line);
        ipSelectUndoBegin(sel_, "Delete");
        int rc = ipTLSelectDelete(&selection);
        ipSelectUndoEnd(sel_);
        if (rc)
            failLibrary();
        std::printf("deleted %d\n", before - chainCharCount(line));
    } else if (op == "select-text" || op == "select-word" || op == "select-para" || op == "select-field") {
        args(op == "select-text" ? 2 : 1);
        int index = 0;
        TLine* line = position(w[1], &index);
        TLSelection* made = nullptr;
        if (op == "select-text") {
            int n = count(w[2]);
            if (n == 0)
                fail("select-text takes a count other than 0");
            made = static_cast<TLSelection*>(olkcalloc(sizeof(TLSelection), "quarntool select-text"));
            if (made && !ipTLSelectFromCount(line, index, n, made)) {
                std::free(made);
                made = nullptr;
            }
        } else if (op == "select-word") {
            made = ipTLSelectWord(line, index);
        } else if (op == "select-para") {
            made = ipTLSelectPara(line);
        } else {
            made = ipTLSelectField(line, index);
        }
        olkClearError();
        setTextSelection(made);
        printTextSelection();
    } else if (op == "select-galley" || op == "select-chain") {
        args(1);
        IPVis* g = galleyArg(w[1]);
        TLSelection* made
            = op == "select-galley" ? ipTLSelectGalley(g) : ipTLSelectAll(ipTLGalleyGetFirstLine(g));
        olkClearError();
        setTextSelection(made);
        printTextSelection();
    } else if (op == "selection-text") {
        args(0);
        IChar* text = ipTLSelectGetUnicharStr(textSelection());
        std::printf("text %s\n", quotedText(text).c_str());
        std::free(text);
    } else if (op == "selection-boxes") {
        args(0);
        TLSelection* selection = textSelection();
        int index = 0, endIndex = 0;
        TLine* start = ipTLSelectGetStart(selection, &index);
        TLine* end = ipTLSelectGetEnd(selection, &endIndex);
        std::vector<int> pages;
        for (TLine* l = start; l; l = l->next) {
            int p = ipTLGetPageNum(l);
            if (std::find(pages.begin(), pages.end(), p) == pages.end())
                pages.push_back(p);
            if (l == end)
                break;
        }
        for (int p : pages) {
            int n = 0;
            OLKRect* boxes = ipTLSelectionGetBBoxes(selection, p, &n);
            for (int i = 0; i < n; i++)
                std::printf("box %d %s\n", p, normalisedBox(boxes[i]).c_str());
            std::free(boxes);
        }
        olkClearError();
    } else if (op == "smart-quotes") {
        args(1);
        if (w[1] != "on" && w[1] != "off")
            fail("smart-quotes takes on or off");
        ipSetSmartQuotes(w[1] == "on" ? 1 : 0);
    } else {
        return false;
    }
    return true;
}

// The editor's road: typing, erasing and reflowing; the text clipboard; links
// and new text boxes. Each edit is one undo group that ends after its reflow,
// as the page view's text editor does it; text typed or pasted into a box
// that then overflows grows the box when it may (ipTLReflowChainGrowing).
bool Session::typingLines(const std::vector<std::string>& w)
{
    const std::string& op = w[0];
    auto args = [&](size_t n) { cmdEditArgCount(w, n); };
    auto galleyArg = [&](const std::string& text) { return galleyArgument(text); };
    // The group is closed on every exit; a failure is reported after that.
    auto inGroup = [&](const char* name, auto&& edit) {
        ipSelectUndoBegin(sel_, name);
        int rc = 0;
        try {
            rc = edit();
        } catch (...) {
            ipSelectUndoEnd(sel_);
            throw;
        }
        ipSelectUndoEnd(sel_);
        if (rc)
            failLibrary();
    };
    auto needCopy = [&]() {
        if (!copy_)
            fail("no text copy (use: text-copy or text-cut)");
        return copy_;
    };
    if (op == "type") {
        if (w.size() < 3)
            fail("type takes <g>:<k> <text>");
        int index = 0;
        TLine* line = position(w[1], &index, true);
        std::u16string text = scriptText(restAfterTwoWords(raw_));
        int n = 0;
        inGroup("Typing", [&] {
            n = ipTLInsertStr(line, index, text.c_str(), nullptr, 0, nullptr, nullptr);
            if (n < 0)
                return olkErrorOr(OLK_E_INVALID_ARGUMENT);
            return ipTLReflowChainGrowing(line);
        });
        std::printf("typed %d\n", n);
    } else if (op == "erase") {
        args(2);
        int index = 0;
        TLine* line = position(w[1], &index);
        long n = whole(w[2]);
        if (n <= 0 || n > INT32_MAX)
            fail("erase takes a positive count");
        TLSelection selection {};
        if (!ipTLSelectFromCount(line, index, static_cast<int>(n), &selection))
            fail("nothing to erase at " + w[1]);
        // The line may be emptied and moved away; the chain's first line stays.
        TLine* first = ipTLGetFirst(line);
        // Counted before the reflow, which adds and drops line-end spaces.
        int before = chainCharCount(first), erased = 0;
        inGroup("Delete", [&] {
            int rc = ipTLSelectDelete(&selection);
            erased = before - chainCharCount(first);
            return rc ? rc : ipTLReflowChain(first, nullptr);
        });
        std::printf("erased %d\n", erased);
    } else if (op == "reflow") {
        args(1);
        IPVis* g = galleyArg(w[1]);
        inGroup("Reflow", [&] { return ipTLReflowChain(ipTLGalleyGetFirstLine(g), nullptr); });
    } else if (op == "reflow-in-place") {
        if (w.size() != 3 && w.size() != 4)
            fail("reflow-in-place takes <g>:<k1> <g>:<k2> [L|C|R|F]");
        int align = 0;
        if (w.size() == 4) {
            if (w[3].size() != 1 || std::string("LCRF").find(w[3][0]) == std::string::npos)
                fail("alignment is one of L, C, R, F");
            align = w[3][0];
        }
        int i1 = 0, i2 = 0;
        TLine* first = position(w[1], &i1);
        TLine* last = position(w[2], &i2);
        int lines = 0;
        inGroup("Reflow", [&] {
            lines = ipTLReflowInPlace(first, last, align);
            return lines < 0 ? lines : 0;
        });
        std::printf("lines %d\n", lines);
    } else if (op == "text-copy" || op == "text-cut") {
        args(0);
        TLSelection* selection = textSelection();
        TLCopy* made = nullptr;
        if (op == "text-copy") {
            made = ipTLCopy(selection);
            if (!made)
                failLibrary();
        } else {
            int index = 0;
            TLine* first = ipTLGetFirst(ipTLSelectGetStart(selection, &index));
            inGroup("Cut", [&] {
                made = ipTLCut(selection);
                if (!made)
                    return olkErrorOr(OLK_E_INVALID_ARGUMENT);
                return ipTLReflowChain(first, nullptr);
            });
            setTextSelection(nullptr);
        }
        std::free(copy_);
        copy_ = made;
        std::printf("copied %d\n", made->count);
    } else if (op == "copy-text" || op == "copy-html") {
        args(0);
        TLCopy* copy = needCopy();
        IChar* text = nullptr;
        if (op == "copy-text") {
            text = ipTLCopyToText(copy);
        } else {
            text = ipTLCopyToHTML(copy, page());
        }
        if (!text)
            failLibrary();
        if (op == "copy-text") {
            std::printf("text %s\n", quotedText(text).c_str());
        } else {
            char* utf8 = istrtoUTF8Alloc(text);
            std::printf("html %s\n", utf8 ? utf8 : "");
            std::free(utf8);
        }
        std::free(text);
    } else if (op == "text-paste") {
        args(1);
        TLCopy* copy = needCopy();
        int index = 0;
        TLine* line = position(w[1], &index, true);
        TLine* first = ipTLGetFirst(line);
        int before = chainCharCount(first), pasted = 0;
        inGroup("Paste", [&] {
            int rc = ipTLPasteChars(line, index, copy);
            pasted = chainCharCount(first) - before;
            return rc ? rc : ipTLReflowChainGrowing(first);
        });
        std::printf("pasted %d\n", pasted);
    } else if (op == "link") {
        args(2);
        IPVis* g1 = galleyArg(w[1]);
        IPVis* g2 = galleyArg(w[2]);
        inGroup("Link", [&] { return ipTLGalleyJoinChain(g1, g2) ? 0 : olkErrorOr(OLK_E_INVALID_ARGUMENT); });
    } else if (op == "replace-text") {
        // replace-text [mode=Text|Line|Para] [align=L|C|R|F] <text>
        int mode = 0, align = 0;
        size_t options = 1;
        for (; options < w.size() && options < 3; options++) {
            const std::string& o = w[options];
            if (o == "mode=Text" || o == "mode=Line" || o == "mode=Para")
                mode = o == "mode=Text" ? 0 : o == "mode=Line" ? 1 : 2;
            else if (o.size() == 7 && o.rfind("align=", 0) == 0
                && std::string("LCRF").find(o[6]) != std::string::npos)
                align = o[6];
            else if (o.rfind("mode=", 0) == 0 || o.rfind("align=", 0) == 0)
                fail("replace-text takes mode=Text|Line|Para and align=L|C|R|F");
            else
                break;
        }
        // The text is the rest of the line after the options, byte for byte.
        std::u16string text = scriptText(lineRest(raw_, static_cast<int>(options)));
        TLSelection* selection = textSelection();
        IPReplaceInfo* request = ipReplaceInfoCreate();
        if (!request)
            failLibrary();
        request->text = reinterpret_cast<const IChar*>(text.c_str());
        request->align = align;
        request->reflowMode = mode;
        int missing = 0;
        ipSelectUndoBegin(sel_, "Replace Text");
        int rc = ipTLSelectReplace(selection, request);
        if (rc == 50) {
            missing = 1; // characters the font lacks: the rest is in
            rc = 0;
        }
        if (!rc && mode) {
            int index = 0, endIndex = 0;
            TLine* start = ipTLSelectGetStart(selection, &index);
            TLine* end = ipTLSelectGetEnd(selection, &endIndex);
            if (mode == 1)
                rc = ipTLReflowInPlace(start, end, align) < 0 ? olkErrorOr(OLK_E_INVALID_ARGUMENT) : 0;
            else
                rc = ipTLReflowChain(start, nullptr);
        }
        ipSelectUndoEnd(sel_);
        ipReplaceInfoFree(request);
        if (rc)
            failLibrary();
        (void)missing; // reported as the missing line
        std::printf("replaced %d\n", ipTLSelectGetLength(selection));
    } else if (op == "page-overset") {
        // The page's own flag, set when a box on it holds text it cannot show.
        args(0);
        std::printf("page-overset %d\n", ipPageGetOverset(page()) ? 1 : 0);
    } else {
        return false;
    }
    return true;
}

// The paragraph layout lines: one paragraph's pass, the galley's box, its
// vertical alignment and growth, and the thread's layout settings.
bool Session::layoutLines(const std::vector<std::string>& w)
{
    const std::string& op = w[0];
    auto args = [&](size_t n) { cmdEditArgCount(w, n); };
    auto galleyArg = [&](const std::string& text) { return galleyArgument(text); };
    // Runs one edit in an undo group of its own; a failure is reported after
    // the group is closed, so that what the edit recorded stays undoable.
    auto inGroup = [&](const char* name, auto&& edit) {
        ipSelectUndoBegin(sel_, name);
        int rc = edit();
        ipSelectUndoEnd(sel_);
        if (rc)
            failLibrary();
    };
    if (op == "layout") {
        args(1);
        int index = 0;
        TLine* start = ipTLGetParaStart(position(w[1], &index));
        TLine* last = nullptr;
        inGroup("Layout", [&] {
            // The pass records nothing itself: the chain's snapshots make it
            // undoable, as an edit's own snapshots do before its reflow.
            if (int rc = ipTLRecordChainSnapShotsForce(start))
                return rc;
            last = ipTLReflowPara(start, nullptr, nullptr);
            if (!last)
                return olkErrorOr(OLK_E_INVALID_ARGUMENT);
            // A paragraph that grew or shrank moves the text below it: that
            // text is laid out again, on into the next box, and what nothing
            // can take is overset.
            return ipTLReflowBelowPara(last, nullptr, nullptr);
        });
        // The pass may have given the paragraph other lines: count back
        // from its last one.
        int lines = 0, hyphens = 0, tight = 0;
        TLine* end = last->next;
        for (TLine* line = ipTLGetParaStart(last); line && line != end; line = line->next) {
            lines++;
            hyphens += ipTLEndsWithSoftHyphen(line) ? 1 : 0;
            tight += line->tight ? 1 : 0;
        }
        olkClearError();
        std::printf("layout lines=%d hyphens=%d tight=%d\n", lines, hyphens, tight);
    } else if (op == "box" || op == "box-rotated") {
        args(5);
        IPVis* g = galleyArg(w[1]);
        OLKRect r;
        r.left = scriptNumber(w[2]);
        r.bottom = scriptNumber(w[3]);
        r.right = scriptNumber(w[4]);
        r.top = scriptNumber(w[5]);
        if (r.right <= r.left || r.top <= r.bottom)
            fail(op + " takes a box with <l> < <r> and <b> < <t>");
        inGroup("Box", [&] { return op == "box" ? ipTLGalleySetBox(g, &r) : ipTLGalleySetBoxRotated(g, &r); });
    } else if (op == "valign") {
        args(2);
        IPVis* g = galleyArg(w[1]);
        if (w[2].size() != 1 || std::string("TMBF").find(w[2][0]) == std::string::npos)
            fail("valign takes T, M, B or F");
        inGroup("Alignment", [&] {
            ipTLGalleySetVAlign(g, w[2][0]);
            ipTLGalleyApplyVAlign(g);
            // Vertical fill is a layout of the whole chain.
            if (w[2][0] == 'F' && !olkGetError())
                return ipTLReflowChain(ipTLGalleyGetFirstLine(g), nullptr);
            return olkGetError();
        });
    } else if (op == "grow") {
        args(1);
        IPVis* g = galleyArg(w[1]);
        TLine* last = ipTLGalleyGetLastLine(g);
        if (!last)
            fail("galley " + w[1] + " has no lines");
        inGroup("Grow", [&] { return ipTLGalleyGrow(last); });
    } else if (op == "galley-set") {
        args(3);
        IPVis* g = galleyArg(w[1]);
        std::string key = w[2][0] == '/' ? w[2].substr(1) : w[2];
        if (key.empty() || key.size() > 127)
            fail("not a key: " + w[2]);
        IPObj value = scriptValue(w[3]);
        IPDict* dict = ipTLGalleyGetDict(g);
        if (!dict)
            failLibrary();
        check(ipDictPut(dict, ipNameIntern(key.c_str()), &value));
    } else if (op == "hyphenate") {
        args(1);
        if (w[1] == "off") {
            ipDocSetHyphenation(doc_, 0);
        } else {
            char path[4096];
            std::string name = "hyph-" + w[1] + ".tex";
            if (w[1].empty() || w[1].find('/') != std::string::npos)
                fail("not a language: " + w[1]);
            check(olkHyphenationFindDict(name.c_str(), path, sizeof path));
            check(ipLoadHyphenation(path));
            ipDocSetHyphenation(doc_, 1);
        }
    } else if (op == "justify-budget") {
        args(1);
        if (w[1] == "clock") {
            ipSetJustifyStepBudget(0);
            ipSetJustifyClock(nullptr);
        } else {
            long steps = whole(w[1]);
            if (steps <= 0)
                fail("justify-budget takes a positive step count or clock");
            ipSetJustifyStepBudget(steps);
        }
    } else if (op == "squeeze") {
        args(1);
        if (w[1] != "on" && w[1] != "off")
            fail("squeeze takes on or off");
        ipSetJustifySqueeze(w[1] == "on" ? 1 : 0);
    } else {
        return false;
    }
    return true;
}

void Session::run(const std::vector<std::string>& w)
{
    const std::string& op = w[0];
    auto args = [&](size_t n) { cmdEditArgCount(w, n); };
    olkClearError();
    if (op == "page") {
        args(1);
        long n = whole(w[1]);
        if (n < 0 || n >= doc_->pageCount)
            fail("no page " + w[1] + " (the document has " + std::to_string(doc_->pageCount) + ")");
        IPPage* p = ipDocLoadPage(doc_, static_cast<int>(n));
        if (!p)
            failLibrary();
        held_.push_back(p);
        int status = 0;
        ipPageGetFirstVisObj(p, &status);
        if (status) {
            // Edited as read, as the save writes such a page.
            const char* m = olkGetErrorMessage();
            std::fprintf(stderr, "quarntool: page %ld: %s (%d)\n", n, m && *m ? m : olkErrorCodeText(status), status);
            olkClearError();
        }
        page_ = p;
        pageIndex_ = n;
        annot_ = nullptr;
        ipSelectClear(sel_);
    } else if (op == "list") {
        args(0);
        page();
        std::vector<Listed> all = listing();
        for (size_t i = 0; i < all.size(); i++) {
            IPVis* v = all[i].vis;
            std::printf("%zu %d %s %s%s%s\n", i, all[i].depth, kindOf(v).c_str(),
                normalisedBox(v->bbox).c_str(), v->locked ? " locked" : "", v->hidden ? " hidden" : "");
        }
    } else if (op == "pick") {
        if (w.size() != 3 && w.size() != 4)
            fail("pick takes <x> <y> [<tol>]");
        OLKPoint p {scriptNumber(w[1]), scriptNumber(w[2])};
        float tol = w.size() == 4 ? scriptNumber(w[3]) : ipPathHitTolerance(1.0f);
        int removed = 0;
        check(ipSelectPick(sel_, page(), &p, &removed, tol));
    } else if (op == "select") {
        if (w.size() < 2)
            fail("select takes list numbers");
        std::vector<Listed> all = listing();
        for (size_t i = 1; i < w.size(); i++) {
            long n = whole(w[i]);
            if (n < 0 || static_cast<size_t>(n) >= all.size())
                fail("no object " + w[i]);
            check(ipSelectAdd(sel_, page(), all[n].vis));
        }
    } else if (op == "select-rect") {
        args(4);
        OLKRect r;
        r.left = scriptNumber(w[1]);
        r.bottom = scriptNumber(w[2]);
        r.right = scriptNumber(w[3]);
        r.top = scriptNumber(w[4]);
        check(ipSelectObjectsInRect(sel_, page(), &r));
    } else if (op == "select-all") {
        args(0);
        check(ipSelectAll(sel_, page()));
    } else if (op == "clear") {
        args(0);
        ipSelectClear(sel_);
    } else if (op == "selection") {
        args(0);
        std::vector<Listed> all = listing();
        std::printf("selection %d\n", ipSelectGetCount(sel_));
        for (int32_t i = 0; i < sel_->objectsLength; i++) {
            IPVis* v = sel_->objects[i];
            if (v)
                std::printf(
                    "%ld %s %s\n", numberOf(v, all), kindOf(v).c_str(), normalisedBox(v->bbox).c_str());
        }
    } else if (op == "move") {
        args(2);
        check(ipSelectMove(sel_, scriptNumber(w[1]), scriptNumber(w[2]), page()));
    } else if (op == "transform") {
        if (w.size() != 7 && w.size() != 8)
            fail("transform takes <a> <b> <c> <d> <e> <f> [<factor>]");
        IPMatrix m {scriptNumber(w[1]), scriptNumber(w[2]), scriptNumber(w[3]), scriptNumber(w[4]),
            scriptNumber(w[5]), scriptNumber(w[6])};
        float factor = w.size() == 8 ? scriptNumber(w[7]) : 1.0f;
        check(ipSelectTransformEntries(sel_, page(), &m, factor, IP_UNDO_TRANSFORM, "transform"));
    } else if (op == "forward" || op == "backward") {
        args(0);
        OLKRect area {};
        check(op == "forward" ? ipSelectMoveForward(sel_, page(), &area) : ipSelectMoveBackward(sel_, page(), &area));
    } else if (op == "hide") {
        args(0);
        check(ipSelectHide(sel_, page()));
    } else if (op == "show-all") {
        args(0);
        check(ipSelectShowAll(sel_, page()));
    } else if (op == "fill" || op == "stroke") {
        args(1);
        IPColour c = parseColour(w[1]);
        ipSelectUndoBegin(sel_, op == "fill" ? "fill colour" : "stroke colour");
        int rc = ipSelectSetColour(sel_, &c, page(), op == "fill" ? 1 : 2, 0);
        ipSelectUndoEnd(sel_);
        check(rc);
    } else if (op == "remove-fill" || op == "remove-stroke") {
        args(0);
        check(ipSelectRemovePaint(sel_, page(), op == "remove-fill" ? 1 : 2));
    } else if (op == "line-width") {
        args(1);
        check(ipSelectSetLineWidth(sel_, page(), scriptNumber(w[1])));
    } else if (op == "delete") {
        args(0);
        check(ipSelectDelete(sel_, page(), "Delete", nullptr));
    } else if (op == "remove-in-rects") {
        if (w.size() < 5 || (w.size() - 1) % 4)
            fail("remove-in-rects takes <l> <b> <r> <t> quadruples");
        std::vector<OLKRect> rects;
        for (size_t i = 1; i < w.size(); i += 4) {
            OLKRect r;
            r.left = scriptNumber(w[i]);
            r.bottom = scriptNumber(w[i + 1]);
            r.right = scriptNumber(w[i + 2]);
            r.top = scriptNumber(w[i + 3]);
            rects.push_back(r);
        }
        if (ipPageRemoveObjectsInRects(page(), rects.data(), static_cast<int>(rects.size())) < 0)
            failLibrary();
    } else if (op == "resize") {
        args(2);
        check(ipPageResize(page(), sel_, scriptNumber(w[1]), scriptNumber(w[2]), 0, nullptr, nullptr));
    } else if (op.rfind("draw-", 0) == 0 && (op == "draw-line" || op == "draw-rect" || op == "draw-ellipse"
                                                || op == "draw-polygon")) {
        draw(w);
    } else if (op == "begin") {
        if (w.size() < 2)
            fail("begin takes a name");
        std::string name = w[1];
        for (size_t i = 2; i < w.size(); i++)
            name += " " + w[i];
        check(ipSelectUndoBegin(sel_, name.c_str()));
    } else if (op == "end") {
        args(0);
        check(ipSelectUndoEnd(sel_));
    } else if (op == "suspend") {
        args(1);
        if (w[1] != "on" && w[1] != "off")
            fail("suspend takes on or off");
        ipSelectUndoSuspend(w[1] == "on", sel_);
    } else if (op == "redact") {
        if (w.size() < 2)
            fail("redact takes a text");
        bool wholeWord = false, wildcard = false;
        size_t last = w.size();
        while (last > 2 && (w[last - 1] == "whole-word" || w[last - 1] == "wildcard")) {
            (w[last - 1] == "whole-word" ? wholeWord : wildcard) = true;
            last--;
        }
        std::string text = w[1];
        for (size_t i = 2; i < last; i++)
            text += " " + w[i];
        IChar* itext = utf8toistrAlloc(text.c_str());
        if (!itext)
            fail("cannot read the text");
        int rc = ipSelectUndoAddRedaction(sel_, itext, wholeWord, wildcard);
        std::free(itext);
        check(rc);
    } else if (op == "undo") {
        args(0);
        IPUndoInfo* info = ipSelectUndoWithPageRotation(sel_);
        if (!info) {
            if (olkGetError())
                failLibrary();
            std::printf("undo none\n");
        } else {
            std::string reflow = info->textChanged ? " reflow=" + std::to_string(info->reflowMode) : "";
            std::printf("undo page=%d area=%s group=%u%s\n", info->pageNum, normalisedBox(info->area).c_str(),
                info->groupValue, reflow.c_str());
            // As the page view does: the restored text is laid out again as
            // the information asks once everything of the group is back (the
            // line in place for mode 1, the chain for mode 2; mode 0 puts
            // text back on its old line and asks for no reflow).
            auto* restored = info->hasSelection ? static_cast<TLSelection*>(info->selection) : nullptr;
            TLine* line = restored ? restored->line : nullptr;
            int rc = 0;
            if (info->textChanged && info->reflowMode != 0 && line) {
                if (info->reflowMode == 1) {
                    int lines = ipTLReflowInPlace(line, line, 0);
                    rc = lines < 0 ? -lines : 0;
                } else {
                    rc = ipTLReflowChain(line, nullptr);
                }
            }
            ipSelectUndoInfoFree(info);
            if (rc)
                failLibrary();
        }
    } else if (op == "stack") {
        args(0);
        std::printf("stack %d\n", sel_->undoTop);
        for (int i = 0; i < sel_->undoTop; i++) {
            IPUndoRecord* r = ipSelectUndoPeekAt(sel_, i);
            char name[IP_UNDO_NAME_SIZE];
            if (ipSelectUndoGetMark(r, name, nullptr) != 0) {
                olkClearError();
                std::memcpy(name, r->name, sizeof name);
                if (r->kind == IP_TL_UNDO_STEP && r->payload)
                    std::snprintf(name, sizeof name, "%s", ipTLUndoStepName(static_cast<const TLUndoStep*>(r->payload)));
            }
            std::printf("%d\t%s\n", r->kind, name);
        }
    } else {
        // Each area's lines, tried in turn; one row per area.
        static bool (Session::*const kAreas[])(const std::vector<std::string>&) = {
            &Session::textLines,
            &Session::textEdits,
            &Session::layoutLines,
            &Session::newBoxLines,
            &Session::typingLines,
            &Session::annotLines,
            &Session::paraLines,
            &Session::fieldBoxLines,
            &Session::decorLines,
            &Session::charAttrLines,
            &Session::fieldLines,
            &Session::fieldAddLines,
            &Session::appearanceLines,
            &Session::transformLines,
            &Session::tabLines,
            &Session::runaroundLines,
            &Session::listLines,
            &Session::placeLines,
            &Session::xmlLines,
            &Session::tfieldLines,
            &Session::insimgLines,
            &Session::galleySplitLines,
            &Session::autofitLines,
            &Session::chainLines,
            &Session::copyLines,
            &Session::arrowLines,
        };
        // Lines that put text in report the characters that went in raw
        // for want of a font that shows them.
        bool reports = op == "type" || op == "replace-text" || op == "text-paste" || op == "replace-xml";
        if (reports)
            ipResetMissingChars(0);
        for (auto area : kAreas) {
            if ((this->*area)(w)) {
                if (reports)
                    printMissing();
                return;
            }
        }
        fail("unknown line: " + op);
    }
}

bool Session::annotLines(const std::vector<std::string>& w)
{
    const std::string& op = w[0];
    auto args = [&](size_t n) { cmdEditArgCount(w, n); };
    auto rect = [&](size_t at) {
        OLKRect r {};
        r.left = scriptNumber(w[at]);
        r.bottom = scriptNumber(w[at + 1]);
        r.right = scriptNumber(w[at + 2]);
        r.top = scriptNumber(w[at + 3]);
        // Corners in either order: written left-bottom to right-top.
        if (r.left > r.right)
            std::swap(r.left, r.right);
        if (r.bottom > r.top)
            std::swap(r.bottom, r.top);
        return r;
    };
    auto rgb = [&](const std::string& text, float out[3]) {
        IPColour c = parseColour(text);
        if (c.family != IP_COLOUR_DEVICE_RGB)
            fail("annotation colours are rgb:<r>,<g>,<b>: " + text);
        for (int k = 0; k < 3; k++)
            out[k] = c.components[k];
    };
    if (op == "annots") {
        args(0);
        std::string lines;
        toolAnnotLines(page(), static_cast<int>(pageIndex_), lines);
        std::fputs(lines.c_str(), stdout);
    } else if (op == "annot") {
        args(1);
        long n = whole(w[1]);
        IPAnnotItem* item = ipPageGetAnnotItems(page());
        for (long k = 0; item && k < n; k++)
            item = ipAnnotItemGetNext(item);
        if (n < 0 || !item)
            fail("no annotation " + w[1]);
        annot_ = item;
    } else if (op == "annot-move") {
        args(2);
        IPAnnotItem* item = annot();
        float dx = scriptNumber(w[1]), dy = scriptNumber(w[2]);
        OLKRect r = item->rect;
        r.left += dx;
        r.right += dx;
        r.bottom += dy;
        r.top += dy;
        check(ipAnnotItemUpdate(page(), item, &r, nullptr, item->open, nullptr, nullptr, nullptr, nullptr));
    } else if (op == "annot-rect") {
        args(4);
        OLKRect r = rect(1);
        check(ipAnnotItemUpdate(page(), annot(), &r, nullptr, annot()->open, nullptr, nullptr, nullptr, nullptr));
    } else if (op == "annot-colour" || op == "annot-stroke-colour") {
        args(1);
        float c[3];
        rgb(w[1], c);
        check(op == "annot-colour" ? ipAnnotItemReplaceColour(page(), annot(), c[0], c[1], c[2])
                                   : ipAnnotItemSetStrokeColour(page(), annot(), c));
        // Free text states its colour in DS as well, which viewers that
        // rebuild the appearance go by.
        if (op == "annot-colour" && annot()->kind == IP_ANNOT_KIND_FREETEXT)
            check(ipFreeTextAnnotUpdateStrokeColour(ipAnnotItemGetDict(annot()), c));
    } else if (op == "annot-fill") {
        args(1);
        if (w[1] != "on" && w[1] != "off")
            fail("annot-fill takes on or off");
        check(ipAnnotItemSetFill(annot(), w[1] == "on", annot()->colour));
    } else if (op == "annot-width") {
        args(1);
        float width = scriptNumber(w[1]);
        if (!(width >= 0))
            fail("annot-width takes a width of 0 or more");
        check(ipAnnotItemSetLineWidth(page(), annot(), width));
    } else if (op == "annot-icon") {
        args(1);
        OLKRect r = annot()->rect;
        check(ipAnnotItemChangeIcon(page(), annot(), w[1].c_str(), &r));
        // The icon sizes the rectangle: Rect follows.
        OLKRect sized = annot()->rect;
        check(ipAnnotItemUpdate(page(), annot(), &sized, nullptr, annot()->open, nullptr, nullptr, nullptr, nullptr));
    } else if (op == "annot-text") {
        // author=, contents= and subject= take the rest of their word, UTF-8.
        std::u16string texts[3];
        bool given[3] = {false, false, false};
        static const char* const keys[3] = {"author=", "contents=", "subject="};
        for (size_t i = 1; i < w.size(); i++) {
            int k = 0;
            while (k < 3 && w[i].rfind(keys[k], 0) != 0)
                k++;
            if (k == 3)
                fail("annot-text takes author=, contents= and subject=: " + w[i]);
            char16_t* wide = utf8towcharAlloc(w[i].c_str() + std::strlen(keys[k]));
            if (!wide)
                fail("cannot read the text");
            texts[k] = wide;
            given[k] = true;
            std::free(wide);
        }
        IPAnnotItem* item = annot();
        OLKRect same = item->rect;
        check(ipAnnotItemUpdate(page(), item, &same, nullptr, item->open, given[0] ? texts[0].c_str() : nullptr,
            given[1] ? texts[1].c_str() : nullptr, given[2] ? texts[2].c_str() : nullptr, nullptr));
    } else if (op == "annot-opacity") {
        args(1);
        float value = scriptNumber(w[1]);
        if (!(value >= 0 && value <= 1))
            fail("annot-opacity takes a value from 0 to 1");
        check(ipAnnotItemSetOpacity(annot(), value));
        ipPageSetEdited(page());
    } else if (op == "annot-add") {
        annotAdd(w);
    } else if (op == "annot-delete") {
        args(0);
        IPAnnotItem* item = annot();
        // Out of Annots with its popup, the objects kept: annot-restore
        // puts them back under new numbers.
        for (IPDict* d : {item->popup, ipAnnotItemGetDict(item)}) {
            int at = d ? ipPageFindAnnot(page(), d) : -1;
            if (at >= 0)
                check(ipPageDeleteAnnot(page(), at, 1));
        }
        ipPageRemoveAnnotItem(page(), item, 0);
        ipPageSetEdited(page());
        if (deleted_)
            ipAnnotItemFree(deleted_);
        deleted_ = item;
        annot_ = nullptr;
    } else if (op == "annot-restore") {
        args(0);
        if (!deleted_)
            fail("no deleted annotation to restore");
        check(ipPageInsertAnnotItem(page(), deleted_));
        ipPageSetEdited(page());
        annot_ = deleted_;
        deleted_ = nullptr;
    } else if (op == "link-add") {
        args(5);
        OLKRect r = rect(1);
        const std::string& target = w[5];
        size_t eq = target.find('=');
        std::string key = target.substr(0, eq == std::string::npos ? 0 : eq + 1);
        std::string value = eq == std::string::npos ? "" : target.substr(eq + 1);
        if (key != "url=" && key != "launch=" && key != "goto=")
            fail("link-add takes url=<text>, launch=<path> or goto=<page>: " + target);
        IPDict* link = ipDocCreateLinkAnnot(doc_, &r);
        if (!link)
            failLibrary();
        if (key == "goto=") {
            long n = whole(value);
            check(ipAnnotAddAction(link, "GoTo") ? ipAnnotSetDestFit(doc_, link, static_cast<int>(n)) : -1);
        } else {
            bool url = key == "url=";
            if (!ipAnnotAddAction(link, url ? "URI" : "Launch"))
                failLibrary();
            check(url ? ipAnnotSetURL(link, value.c_str()) : ipAnnotSetLaunchFile(link, value.c_str()));
        }
        check(ipPageAddAnnot(page(), link));
        ipPageSetEdited(page());
    } else {
        return false;
    }
    return true;
}

void Session::annotAdd(const std::vector<std::string>& w)
{
    static const struct {
        const char* word;
        int kind;
    } kinds[] = {{"note", IP_ANNOT_KIND_TEXT}, {"stamp", IP_ANNOT_KIND_STAMP}, {"freetext", IP_ANNOT_KIND_FREETEXT},
        {"square", IP_ANNOT_KIND_SQUARE}, {"circle", IP_ANNOT_KIND_CIRCLE}, {"line", IP_ANNOT_KIND_LINE},
        {"ink", IP_ANNOT_KIND_INK}, {"polygon", IP_ANNOT_KIND_POLYGON}, {"highlight", IP_ANNOT_KIND_HIGHLIGHT}};
    if (w.size() < 6)
        fail("annot-add takes note|stamp|freetext|square|circle|line|ink|polygon|highlight <l> <b> <r> <t> [...]");
    int kind = -1;
    for (const auto& k : kinds)
        if (w[1] == k.word)
            kind = k.kind;
    if (kind < 0)
        fail("annot-add: no such kind: " + w[1]);
    OLKRect r {};
    r.left = scriptNumber(w[2]);
    r.bottom = scriptNumber(w[3]);
    r.right = scriptNumber(w[4]);
    r.top = scriptNumber(w[5]);
    if (r.left > r.right)
        std::swap(r.left, r.right);
    if (r.bottom > r.top)
        std::swap(r.bottom, r.top);
    std::string icon = "Note", stamp = "Approved";
    float colour[3] = {1, 1, 0};
    bool colourGiven = false;
    std::u16string texts[2];
    bool given[2] = {false, false};
    std::vector<float> points;
    for (size_t i = 6; i < w.size(); i++) {
        const std::string& a = w[i];
        size_t eq = a.find('=');
        std::string key = eq == std::string::npos ? a : a.substr(0, eq), value = eq == std::string::npos ? "" : a.substr(eq + 1);
        if (key == "icon") {
            icon = value;
        } else if (key == "stamp") {
            stamp = value;
        } else if (key == "colour") {
            IPColour c = parseColour(value);
            if (c.family != IP_COLOUR_DEVICE_RGB)
                fail("annotation colours are rgb:<r>,<g>,<b>: " + value);
            for (int k = 0; k < 3; k++)
                colour[k] = c.components[k];
            colourGiven = true;
        } else if (key == "author" || key == "contents") {
            char16_t* wide = utf8towcharAlloc(value.c_str());
            if (!wide)
                fail("cannot read the text");
            int k = key == "author" ? 0 : 1;
            texts[k] = wide;
            given[k] = true;
            std::free(wide);
        } else if (key == "quads") {
            size_t at = 0;
            while (at <= value.size()) {
                size_t comma = value.find(',', at);
                points.push_back(scriptNumber(value.substr(at, comma == std::string::npos ? std::string::npos : comma - at)));
                if (comma == std::string::npos)
                    break;
                at = comma + 1;
            }
        } else {
            fail("annot-add takes icon=, stamp=, colour=, author=, contents= and quads=: " + a);
        }
    }
    // Free text is drawn in its colour: black unless one is given.
    if (kind == IP_ANNOT_KIND_FREETEXT && !colourGiven)
        colour[0] = colour[1] = colour[2] = 0;
    if (kind == IP_ANNOT_KIND_HIGHLIGHT ? points.size() % 8 != 0 : points.size() % 2 != 0)
        fail(std::string("quads= takes ") + (kind == IP_ANNOT_KIND_HIGHLIGHT ? "eight" : "two") + " numbers a point set");
    IPPage* pg = page();
    // The page's items are read before one is added, so the new one is not
    // read a second time from Annots.
    ipPageGetAnnotItems(pg);
    olkClearError();
    auto copyText = [&](int k) -> char16_t* {
        if (!given[k])
            return nullptr;
        auto* out = static_cast<char16_t*>(std::malloc((texts[k].size() + 1) * sizeof(char16_t)));
        if (!out)
            fail("out of memory");
        std::copy(texts[k].begin(), texts[k].end(), out);
        out[texts[k].size()] = 0;
        return out;
    };
    // Shapes are drawn as the drawing tools draw them, in the page's arena
    // but not linked into the page; the item copies the drawing.
    IPColour rgb {};
    rgb.family = IP_COLOUR_DEVICE_RGB;
    rgb.count = 3;
    for (int k = 0; k < 3; k++)
        rgb.components[k] = colour[k];
    const float width = 1;
    IPVis* drawing = nullptr;
    float drawingWidth = width;
    switch (kind) {
    case IP_ANNOT_KIND_SQUARE:
        drawing = ipPageAddRectangle(pg, &r, nullptr, "add rectangle", 0, &rgb, nullptr, width);
        break;
    case IP_ANNOT_KIND_CIRCLE: drawing = ipPageAddEllipse(pg, &r, nullptr, 0, &rgb, nullptr, width); break;
    case IP_ANNOT_KIND_LINE: {
        OLKPoint a {r.left, r.bottom}, b {r.right, r.top};
        drawing = ipPageAddLine(pg, &a, &b, nullptr, 0, &rgb, nullptr, width);
        break;
    }
    case IP_ANNOT_KIND_INK:
    case IP_ANNOT_KIND_POLYGON: {
        std::vector<OLKPoint> pts;
        for (size_t i = 0; i + 1 < points.size(); i += 2)
            pts.push_back({points[i], points[i + 1]});
        if (pts.empty()) {
            // A stroke across the rectangle: up to its top middle and down.
            float mid = (r.left + r.right) / 2;
            pts = {{r.left, r.bottom}, {mid, r.top}, {r.right, r.bottom}};
        }
        if (pts.size() < 2)
            fail("annot-add " + w[1] + " takes at least two points");
        drawing = ipPageAddPolygon(pg, pts.data(), static_cast<int>(pts.size()), nullptr, nullptr, nullptr, 0, &rgb,
            nullptr, width, kind == IP_ANNOT_KIND_POLYGON ? 1 : 0);
        break;
    }
    case IP_ANNOT_KIND_HIGHLIGHT: {
        // QuadPoints order: upper-left, upper-right, lower-left, lower-right.
        std::vector<OLKQuad> quads;
        for (size_t i = 0; i + 7 < points.size(); i += 8) {
            OLKQuad q {};
            q.ul = {points[i], points[i + 1]};
            q.ur = {points[i + 2], points[i + 3]};
            q.ll = {points[i + 4], points[i + 5]};
            q.lr = {points[i + 6], points[i + 7]};
            quads.push_back(q);
        }
        if (quads.empty()) {
            OLKQuad q {};
            q.ll = {r.left, r.bottom};
            q.ul = {r.left, r.top};
            q.ur = {r.right, r.top};
            q.lr = {r.right, r.bottom};
            quads.push_back(q);
        }
        // Filled in the colour, not stroked.
        IPGState state {};
        ipvGStateInit(&state);
        ipvGStateSetFillColour(&state, &rgb);
        drawing = ipPageDrawHighlight(pg, quads.data(), static_cast<int>(quads.size()), &state, 0, 1.0f);
        drawingWidth = 0;
        break;
    }
    default: break;
    }
    bool shape = kind != IP_ANNOT_KIND_TEXT && kind != IP_ANNOT_KIND_STAMP && kind != IP_ANNOT_KIND_FREETEXT;
    if (shape && !drawing) {
        if (olkGetError())
            failLibrary();
        fail("nothing drawn: the shape is empty");
    }
    IPAnnotItem* item = ipAnnotItemCreate(doc_, static_cast<int>(pageIndex_), &r,
        kind == IP_ANNOT_KIND_STAMP ? stamp.c_str() : icon.c_str(), copyText(0), copyText(1), nullptr, nullptr, colour,
        kind);
    if (!item)
        failLibrary();
    int rc = 0;
    if (shape) {
        rc = ipAnnotItemSetDrawing(item, pg, drawing, drawingWidth);
    } else if (kind == IP_ANNOT_KIND_STAMP) {
        OLKRect placed = r;
        rc = ipAnnotItemPlaceStamp(doc_, pg, item, &placed, -1);
        // Placing sizes the rectangle to the stamp's drawing: Rect follows.
        if (!rc)
            rc = ipAnnotItemUpdate(pg, item, &item->rect, nullptr, item->open, nullptr, nullptr, nullptr, nullptr);
    } else if (kind == IP_ANNOT_KIND_FREETEXT) {
        // The contents become the text of the box, in the default font.
        rc = ipAnnotItemSetFreeText(pg, nullptr, item, given[1] ? texts[1].c_str() : u"", nullptr);
    } else {
        // A note draws its icon.
        rc = ipAnnotItemRebuildAppearance(pg, item);
    }
    ipPageAddAnnotItem(pg, item);
    ipPageSetEdited(pg);
    if (rc)
        failLibrary();
    long index = 0;
    for (IPAnnotItem* it = ipPageGetAnnotItems(pg); it && it != item; it = ipAnnotItemGetNext(it))
        index++;
    annot_ = item;
    std::printf("annot %ld\n", index);
}

std::vector<std::string> split(const std::string& line)
{
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string word;
    while (in >> word)
        out.push_back(word);
    return out;
}

} // namespace

int cmdEdit(int argc, char** argv)
{
    const char* input = nullptr;
    const char* script = nullptr;
    const char* output = nullptr;
    const char* password = nullptr;
    bool final = false;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--final") == 0) {
            final = true;
        } else if (std::strcmp(argv[i], "--out") == 0 || std::strcmp(argv[i], "--password") == 0) {
            if (i + 1 >= argc)
                return toolUsage(kEditCommand);
            const char** slot = std::strcmp(argv[i], "--out") == 0 ? &output : &password;
            *slot = argv[++i];
        } else if (argv[i][0] == '-' && argv[i][1] == '-') {
            return toolUsage(kEditCommand);
        } else if (!input) {
            input = argv[i];
        } else if (!script) {
            script = argv[i];
        } else {
            return toolUsage(kEditCommand);
        }
    }
    if (!input || !script || (final && !output))
        return toolUsage(kEditCommand);
    if (output && toolOutputClashes(output, {input}))
        return 2;
    // Read with stdio: the standard streams' set-up would cost every
    // command of the tool its start-up time.
    std::vector<std::string> lines;
    {
        FILE* in = stdin;
        if (std::strcmp(script, "-") != 0) {
            in = std::fopen(script, "r");
            if (!in) {
                std::fprintf(stderr, "quarntool: cannot read the script %s\n", script);
                return 2;
            }
        }
        char* buffer = nullptr;
        size_t capacity = 0;
        ssize_t n;
        while ((n = getline(&buffer, &capacity, in)) >= 0) {
            std::string line(buffer, static_cast<size_t>(n));
            if (!line.empty() && line.back() == '\n')
                line.pop_back();
            lines.push_back(line);
        }
        std::free(buffer);
        if (in != stdin)
            std::fclose(in);
    }
    return toolWithPdf(input, password, [&](IPDoc* doc) {
        size_t at = 0;
        try {
            Session session(doc);
            for (at = 0; at < lines.size(); at++) {
                std::vector<std::string> words = split(lines[at]);
                if (words.empty() || words[0][0] == '#')
                    continue;
                session.setRawLine(lines[at]);
                session.run(words);
                std::fflush(stdout);
            }
            if (output) {
                if (toolSaveEdited(output, doc, final))
                    failLibrary();
            }
        } catch (const Failure& f) {
            std::fflush(stdout);
            if (at < lines.size())
                std::fprintf(stderr, "line %zu: %s\n", at + 1, f.message.c_str());
            else
                std::fprintf(stderr, "quarntool: %s\n", f.message.c_str());
            return 1;
        }
        return 0;
    });
}

// Character attributes of the current text selection: the common values, and
// the setters, each in its undo group followed by the chain's reflow.
bool Session::charAttrLines(const std::vector<std::string>& w)
{
    static const char* const kOps[] = {"attrs", "font", "family", "style", "size", "position", "rise", "char-space",
        "word-space", "hscale", "text-fill", "text-stroke", "char-attr"};
    const std::string& op = w[0];
    if (std::find(std::begin(kOps), std::end(kOps), op) == std::end(kOps))
        return false;
    TLSelection* selection = textSelection();
    auto colourText = [](const IPColour& c) {
        std::string out;
        switch (c.family) {
        case IP_COLOUR_DEVICE_GRAY: out = "gray:"; break;
        case IP_COLOUR_DEVICE_RGB: out = "rgb:"; break;
        case IP_COLOUR_DEVICE_CMYK: out = "cmyk:"; break;
        default: return std::string("other");
        }
        for (int i = 0; i < c.count; i++)
            out += (i ? "," : "") + num(c.components[i]);
        return out;
    };
    if (op == "attrs") {
        cmdEditArgCount(w, 0);
        std::string out = "attrs";
        char* family = ipTLSelectGetFontName(selection);
        out += std::string(" font=") + (family ? family : "mixed");
        std::free(family);
        float size = -1;
        ipTLSelectGetCommonFont(selection, &size);
        out += " size=" + num(size);
        out += " bold=" + std::to_string(ipTLSelectIsBold(selection));
        out += " italic=" + std::to_string(ipTLSelectIsItalic(selection));
        out += " underline=" + std::to_string(ipTLSelectHasDecoration(selection, 0));
        out += " strike=" + std::to_string(ipTLSelectHasDecoration(selection, 1));
        float rise = 0;
        int position = 0;
        bool same = ipTLSelectGetTextRise(selection, &rise, &position);
        out += " rise=" + (same ? num(rise) : std::string("mixed"));
        out += " position=" + (same ? std::to_string(position) : std::string("mixed"));
        float v = 0;
        out += " char-space=" + (ipTLSelectGetCharSpace(selection, &v) ? num(v) : std::string("mixed"));
        out += " word-space=" + (ipTLSelectGetWordSpace(selection, &v) ? num(v) : std::string("mixed"));
        out += " hscale=" + (ipTLSelectGetHorizScale(selection, &v) ? num(v) : std::string("mixed"));
        IPColour fill {}, stroke {};
        int fillState = 0, strokeState = 0, stroked = 0;
        if (ipTLSelectGetColours(selection, &fill, &stroke, &fillState, &strokeState, &stroked)) {
            olkClearError();
            out += " fill=none stroke=none";
        } else {
            auto state = [&](int s, const IPColour& c) {
                return s == -3 ? colourText(c) : s == -1 ? std::string("none") : std::string("mixed");
            };
            out += " fill=" + state(fillState, fill) + " stroke=" + state(strokeState, stroke);
        }
        std::printf("%s\n", out.c_str());
        return true;
    }
    if (w.size() < 2)
        fail(op + " takes a value");
    toolUseInstalledFonts();
    int startIndex = 0;
    TLine* first = ipTLGetFirst(ipTLSelectGetStart(selection, &startIndex));
    if (!first)
        fail("the text selection is gone");
    IPDoc* doc = first->page ? first->page->doc : doc_;
    auto inGroup = [&](const char* name, auto&& edit) {
        ipSelectUndoBegin(sel_, name);
        int rc = 0;
        try {
            rc = edit();
            if (!rc)
                rc = ipTLReflowChain(first, nullptr);
        } catch (...) {
            ipSelectUndoEnd(sel_);
            throw;
        }
        ipSelectUndoEnd(sel_);
        if (rc)
            failLibrary();
    };
    // The words after the line's first, as written.
    std::string rest;
    for (size_t i = 1; i < w.size(); i++)
        rest += (i > 1 ? " " : "") + w[i];
    if (op == "font") {
        IPFont* font = ipFindFontByName(doc, rest.c_str());
        if (!font)
            font = ipFindInstalledFontByName(doc, rest.c_str());
        olkClearError();
        if (!font)
            fail("no font " + rest);
        inGroup("Font", [&] {
            int changed = 0;
            return ipTLSelectSetFont(selection, font, nullptr, 0, &changed);
        });
    } else if (op == "family") {
        inGroup("Font Family", [&] {
            int changed = 0;
            return ipTLSelectSetFamily(selection, rest.c_str(), &changed);
        });
    } else if (op == "style") {
        cmdEditArgCount(w, 1);
        static const char* const names[] = {"normal", "bold", "italic", "bold-italic"};
        int bits = -1;
        for (int i = 0; i < 4; i++)
            if (w[1] == names[i])
                bits = i;
        if (bits < 0)
            fail("style is one of normal, bold, italic, bold-italic");
        int ok = 1;
        inGroup("Font Style", [&] { return ipTLSelectSetFontStyle(doc, selection, 3, bits, &ok); });
        if (!ok)
            std::fprintf(stderr, "style: some characters have no face of that style\n");
    } else if (op == "size") {
        cmdEditArgCount(w, 1);
        float size = scriptNumber(w[1]);
        if (!(size > 0) || size > 10000)
            fail("size out of range: " + w[1]);
        inGroup("Font Size", [&] { return ipTLSelectSetSize(selection, size); });
    } else if (op == "position") {
        cmdEditArgCount(w, 1);
        int position = w[1] == "super" ? 1 : w[1] == "sub" ? -1 : w[1] == "normal" ? 0 : 2;
        if (position == 2)
            fail("position is one of super, sub, normal");
        inGroup("Text Position", [&] { return ipTLSelectSetTextPosition(selection, position); });
    } else if (op == "rise" || op == "char-space" || op == "word-space" || op == "hscale") {
        cmdEditArgCount(w, 1);
        float v = scriptNumber(w[1]);
        if (std::fabs(v) > 100000 || (op == "hscale" && !(v > 0)))
            fail(op + " out of range: " + w[1]);
        if (op == "rise")
            inGroup("Text Rise", [&] { return ipTLSelectSetRise(selection, v); });
        else if (op == "char-space")
            inGroup("Character Spacing", [&] { return ipTLSelectSetCharSpace(selection, 2, v, 0); });
        else if (op == "word-space")
            inGroup("Word Spacing", [&] { return ipTLSelectSetWordSpace(selection, 2, v); });
        else
            inGroup("Horizontal Scale", [&] { return ipTLSelectSetHorizScale(selection, v); });
    } else if (op == "text-fill" || op == "text-stroke") {
        cmdEditArgCount(w, 1);
        IPColour colour {};
        ipColourReset(&colour);
        colour.family = IP_COLOUR_NONE; // the "no colour" state: none removes the colour
        if (w[1] != "none")
            colour = parseColour(w[1]);
        bool fill = op == "text-fill";
        inGroup(fill ? "Text Colour" : "Text Stroke", [&] {
            return fill ? ipTLSelectSetFillColour(selection, &colour, 0)
                        : ipTLSelectSetStrokeColour(selection, &colour, 0);
        });
    } else {
        cmdEditArgCount(w, 2);
        IPObj value = scriptValue(w[2]);
        inGroup("Character Attribute", [&] { return ipTLSelectSetCharAttr(selection, w[1].c_str(), &value); });
    }
    return true;
}

// Paragraph and line operations on the current text selection.
bool Session::paraLines(const std::vector<std::string>& w)
{
    const std::string& op = w[0];
    if (op != "para-attr" && op != "para-common" && op != "indent" && op != "start-x" && op != "end-x"
        && op != "mark-change")
        return false;
    cmdEditArgCount(w, op == "mark-change" ? 0 : op == "para-attr" ? 2 : 1);
    TLSelection* selection = textSelection();
    if (!ipTLSelectIsValid(selection))
        fail("the text selection is gone");
    if (op == "para-common") {
        IPObj* value = ipTLSelectGetCommonParaAttr(selection, w[1].c_str(), nullptr);
        std::string text = value ? valueText(value) : "";
        if (!value) {
            // No common value: mixed, unless no touched paragraph has the key.
            struct Seen {
                const char* key;
                bool any;
            } seen {w[1].c_str(), false};
            ipTLSelectEnumParaAttribs(
                selection,
                [](TLine*, IPDict* attribs, void* context) {
                    auto* s = static_cast<Seen*>(context);
                    s->any = s->any || ipStyleGet(attribs, s->key) != nullptr;
                    return 0;
                },
                &seen);
            text = seen.any ? "mixed" : "null";
        }
        olkClearError();
        std::printf("para-common %s\n", text.c_str());
        return true;
    }
    IPObj value {};
    float amount = 0;
    if (op == "para-attr")
        value = scriptValue(w[2]);
    else if (op != "mark-change")
        amount = scriptNumber(w[1]);
    TLine* chain = ipTLGetFirst(selection->line);
    const char* group = op == "para-attr" ? "Paragraph" : op == "indent" ? "Indent" : op == "mark-change" ? "Change" : "Limits";
    ipSelectUndoBegin(sel_, group);
    olkClearError();
    int rc = 0;
    if (op == "para-attr")
        rc = ipTLSelectSetParaAttr(selection, w[1].c_str(), &value, 1);
    else if (op == "indent")
        rc = ipTLSelectIndent(selection, amount);
    else if (op == "start-x")
        rc = ipTLSelectSetStartX(selection, amount);
    else if (op == "end-x")
        rc = ipTLSelectSetEndX(selection, amount);
    else
        rc = ipTLSelectMarkChange(selection, 1);
    if (!rc)
        rc = ipTLReflowChain(chain, nullptr);
    ipSelectUndoEnd(sel_);
    if (rc)
        failLibrary();
    return true;
}

// New text boxes made with their text in one call.
bool Session::newBoxLines(const std::vector<std::string>& w)
{
    const std::string& op = w[0];
    if (op != "new-text-box")
        return false;
    toolUseInstalledFonts();
    if (w.size() < 9)
        fail("new-text-box takes <l> <b> <r> <t> <size> <font> <L|C|R|F> <T|M|B|F> <text>");
    auto code = [&](const std::string& text, const char* allowed, const char* what) {
        if (text.size() != 1 || !std::strchr(allowed, text[0]))
            fail(std::string(what) + " is one of " + allowed);
        return static_cast<int32_t>(text[0]);
    };
    // The text is what follows the ninth word and the one space after it.
    size_t at = 0;
    for (int word = 0; word < 9; word++) {
        while (at < raw_.size() && std::isspace(static_cast<unsigned char>(raw_[at])))
            at++;
        while (at < raw_.size() && !std::isspace(static_cast<unsigned char>(raw_[at])))
            at++;
    }
    if (at < raw_.size())
        at++;
    std::u16string text = scriptText(raw_.substr(std::min(at, raw_.size())));
    IPTextBoxDesc desc {};
    desc.pageNumber = page()->pageIndex;
    desc.box.left = scriptNumber(w[1]);
    desc.box.bottom = scriptNumber(w[2]);
    desc.box.right = scriptNumber(w[3]);
    desc.box.top = scriptNumber(w[4]);
    desc.fontSize = scriptNumber(w[5]);
    // A path names a font file, anything else a font by name.
    bool isFile = w[6].find('/') != std::string::npos;
    (isFile ? desc.fontFile : desc.fontName) = w[6].c_str();
    desc.align = code(w[7], "LCRF", "alignment");
    desc.vAlign = code(w[8], "TMBF", "vertical alignment");
    desc.text = text.c_str();
    olkClearError();
    ipSelectUndoBegin(sel_, "New Text Box");
    IPVis* galley = ipDocCreateTextBox(doc_, &desc);
    ipSelectUndoEnd(sel_);
    if (!galley)
        failLibrary();
    std::printf("galley %d\n", galleyIdOf(galley));
    return true;
}

bool Session::fieldBoxLines(const std::vector<std::string>& w)
{
    if (w[0] != "field-box")
        return false;
    if (w.size() < 3 || w.size() > 5)
        fail("field-box takes <x> <y> [<size>] [check]");
    OLKPoint at {scriptNumber(w[1]), scriptNumber(w[2])};
    float size = 0;
    int preferCheck = 0;
    for (size_t k = 3; k < w.size(); k++) {
        if (w[k] == "check")
            preferCheck = 1;
        else if (k == 3)
            size = scriptNumber(w[k]);
        else
            fail("field-box takes <x> <y> [<size>] [check]");
    }
    OLKRect box {};
    int text = 0, check = 0;
    if (!ipPageFindFieldBox(page(), &at, &box, &text, &check, size, preferCheck)) {
        olkClearError();
        std::printf("fieldbox none\n");
        return true;
    }
    std::printf("fieldbox %s %s %s %s text=%d check=%d\n", num(box.left).c_str(), num(box.bottom).c_str(),
        num(box.right).c_str(), num(box.top).c_str(), text, check);
    return true;
}

bool Session::decorLines(const std::vector<std::string>& w)
{
    const std::string& op = w[0];
    auto args = [&](size_t n) { cmdEditArgCount(w, n); };
    auto onOff = [&](const std::string& v) {
        if (v != "on" && v != "off")
            fail(op + " takes on or off");
        return v == "on" ? 1 : 0;
    };
    // One undo group per line, then the chain laid out again.
    auto apply = [&](const char* group, const std::function<int(TLSelection*)>& work) {
        TLSelection* selection = textSelection();
        ipSelectUndoBegin(sel_, group);
        // The chain's line structure first: undo puts the lines back after the characters.
        TLine* chainStart = ipTLSelectGetStart(selection, nullptr);
        int rc = chainStart ? ipTLRecordChainSnapShotsForce(chainStart) : 0;
        if (!rc)
            rc = work(selection);
        if (!rc) {
            TLine* start = ipTLSelectGetStart(selection, nullptr);
            if (start && ipTLReflowChain(start, nullptr))
                olkClearError();
        }
        ipSelectUndoEnd(sel_);
        if (rc)
            failLibrary();
    };
    if (op == "detect-underlines" || op == "show-invisibles") {
        args(1);
        int on = onOff(w[1]);
        if (op == "detect-underlines")
            ipSetDetectUnderlines(on);
        else
            ipSetShowInvisibles(on);
    } else if (op == "underline" || op == "strike") {
        args(1);
        int on = onOff(w[1]);
        int part = op == "underline" ? IP_TD_UNDERLINE : IP_TD_STRIKE;
        apply(op == "underline" ? "Underline" : "Strike-through",
            [&](TLSelection* selection) { return ipTLSelectSwitchDecoration(selection, part, on); });
    } else if (op == "decoration") {
        if (w.size() < 3 || (w[1] != "under" && w[1] != "strike"))
            fail("decoration takes under|strike <key>=<value>...");
        int part = w[1] == "under" ? IP_TD_UNDERLINE : IP_TD_STRIKE;
        TextDecoration d;
        ipTDInit(&d);
        d.part[part].mixed = 0xFF;
        // The words after "decoration under|strike", the label taking the rest of the line.
        size_t at = raw_.find(w[1]);
        at = at == std::string::npos ? raw_.size() : at + w[1].size();
        while (at < raw_.size()) {
            while (at < raw_.size() && std::isspace(static_cast<unsigned char>(raw_[at])))
                at++;
            if (at >= raw_.size())
                break;
            size_t eq = raw_.find('=', at);
            if (eq == std::string::npos)
                fail("decoration takes <key>=<value>: " + raw_.substr(at));
            std::string key = raw_.substr(at, eq - at);
            size_t end = key == "label" ? raw_.size() : raw_.find_first_of(" \t", eq);
            if (end == std::string::npos)
                end = raw_.size();
            std::string value = raw_.substr(eq + 1, end - eq - 1);
            at = end;
            if (key == "on")
                ipTDSetOn(&d, part, scriptNumber(value) != 0);
            else if (key == "offset")
                ipTDSetOffset(&d, part, scriptNumber(value));
            else if (key == "width")
                ipTDSetWidth(&d, part, scriptNumber(value));
            else if (key == "colour") {
                IPColour c = parseColour(value);
                ipTDSetColour(&d, part, &c);
            } else if (key == "auto-offset")
                ipTDSetAutoOffset(&d, part, scriptNumber(value) != 0);
            else if (key == "auto-width")
                ipTDSetAutoWidth(&d, part, scriptNumber(value) != 0);
            else if (key == "auto-colour")
                ipTDSetAutoColour(&d, part, scriptNumber(value) != 0);
            else if (key == "label") {
                if (part != IP_TD_STRIKE)
                    fail("only a strike-through takes a label");
                std::u16string text = scriptText(value);
                ipTDSetLabel(&d, reinterpret_cast<const IChar*>(text.c_str()));
            } else
                fail("decoration has no key " + key);
        }
        apply("Decoration", [&](TLSelection* selection) { return ipTLSelectSetDecoration(selection, &d, part); });
    } else if (op == "redact-text") {
        args(0);
        apply("Redact", [&](TLSelection* selection) { return ipTLRedactSelection(selection); });
    } else {
        return false;
    }
    return true;
}

namespace {

// A 16-bit copy of UTF-8 text, freed with the holder.
struct FieldLineText {
    IChar* text = nullptr;
    explicit FieldLineText(const std::string& utf8) : text(utf8toistrAlloc(utf8.c_str())) {}
    ~FieldLineText() { std::free(text); }
    FieldLineText(const FieldLineText&) = delete;
    FieldLineText& operator=(const FieldLineText&) = delete;
};

bool fieldLineOnOff(const std::string& word)
{
    if (word == "on")
        return true;
    if (word != "off")
        fail("on or off: " + word);
    return false;
}

} // namespace

// Form-field lines: the current field is a record of the current page's list.
bool Session::fieldLines(const std::vector<std::string>& w)
{
    const std::string& op = w[0];
    if (op.compare(0, 5, "field") != 0)
        return false;
    toolUseInstalledFonts(); // values beyond the form's fonts are drawn in installed ones
    auto args = [&](size_t n) { cmdEditArgCount(w, n); };
    auto atLeast = [&](size_t n) {
        if (w.size() < n + 1)
            fail(op + " takes at least " + std::to_string(n) + " argument" + (n == 1 ? "" : "s"));
    };
    auto rgb = [&](const std::string& text, int32_t out[3]) {
        IPColour c = parseColour(text);
        if (c.family != IP_COLOUR_DEVICE_RGB)
            fail("field colours are rgb:<r>,<g>,<b>: " + text);
        for (int k = 0; k < 3; k++)
            out[k] = static_cast<int32_t>(std::lround(std::clamp(c.components[k], 0.0f, 1.0f) * 255));
    };
    auto report = [&](int changed) { std::printf("changed=%d\n", changed ? 1 : 0); };
    int page = static_cast<int>(pageIndex_);
    if (op == "field") {
        args(1);
        long n = whole(w[1]);
        IPField* f = ipPageGetFields(this->page());
        for (long k = 0; f && k < n; k++)
            f = ipFieldGetNext(f);
        if (n < 0 || !f)
            fail("no field " + w[1]);
        olkClearError();
        setCurrentField(f, n);
    } else if (op == "field-text") {
        atLeast(0);
        FieldLineText text(lineRest(raw_, 1));
        if (ipFieldGetType(field()) != IP_FIELD_TEXT)
            fail("not a text field");
        check(ipFieldSetText(doc_, field(), text.text));
    } else if (op == "field-check") {
        args(1);
        check(ipFieldSetChecked(doc_, field(), fieldLineOnOff(w[1]) ? 1 : 0));
    } else if (op == "field-select") {
        atLeast(1);
        long index = whole(w[1]);
        FieldLineText text(lineRest(raw_, 2));
        check(ipAcroFormSetSelectedIndex(doc_, field(), static_cast<int>(index), text.text));
    } else if (op == "field-select-many") {
        std::vector<FieldLineText*> held;
        std::vector<const IChar*> strings;
        for (size_t i = 1; i < w.size(); i++) {
            held.push_back(new FieldLineText(w[i]));
            strings.push_back(held.back()->text);
        }
        int rc = ipAcroFormSetSelectedIndexes(doc_, field(), strings.empty() ? nullptr : strings.data(),
            static_cast<int>(strings.size()), strings.empty() ? nullptr : strings[0]);
        for (FieldLineText* t : held)
            delete t;
        check(rc);
    } else if (op == "field-top") {
        args(1);
        check(ipFieldSetTopIndex(doc_, field(), static_cast<int>(whole(w[1]))));
    } else if (op == "field-options") {
        std::vector<FieldLineText*> held;
        std::vector<const IChar*> pairs;
        for (size_t i = 1; i < w.size(); i++) {
            size_t eq = w[i].find('=');
            std::string exportText = eq == std::string::npos ? w[i] : w[i].substr(0, eq);
            std::string display = eq == std::string::npos ? w[i] : w[i].substr(eq + 1);
            held.push_back(new FieldLineText(display));
            pairs.push_back(held.back()->text);
            held.push_back(new FieldLineText(exportText));
            pairs.push_back(held.back()->text);
        }
        int changed = 0;
        int rc = ipFieldSetOptions(doc_, field(), pairs.empty() ? nullptr : pairs.data(),
            static_cast<int>(pairs.size() / 2), &changed);
        for (FieldLineText* t : held)
            delete t;
        check(rc);
        report(changed);
    } else if (op == "field-maxlen") {
        args(1);
        int changed = 0;
        check(ipFieldSetMaxLen(field(), static_cast<int>(whole(w[1])), &changed));
        report(changed);
    } else if (op == "field-align") {
        atLeast(1);
        if (w.size() > 3 || (w.size() == 3 && w[2] != "multiline"))
            fail("field-align takes L|C|R [multiline]");
        int q = w[1] == "L" ? 0 : w[1] == "C" ? 1 : w[1] == "R" ? 2 : -1;
        if (q < 0)
            fail("field-align takes L, C or R: " + w[1]);
        int changed = 0;
        check(ipFieldSetAlignment(field(), q, w.size() == 3 ? 1 : 0, &changed));
        report(changed);
    } else if (op == "field-flags") {
        args(1);
        int changed = 0;
        check(ipFieldSetFlags(field(), static_cast<int>(whole(w[1])), &changed));
        report(changed);
    } else if (op == "field-readonly" || op == "field-required") {
        args(1);
        int flags = ipFieldGetFlags(field());
        int readOnly = (flags & IP_FF_READONLY) ? 1 : 0, required = (flags & IP_FF_REQUIRED) ? 1 : 0;
        (op == "field-readonly" ? readOnly : required) = fieldLineOnOff(w[1]) ? 1 : 0;
        int changed = 0;
        check(ipFieldSetReadOnlyRequired(field(), readOnly, required, &changed));
        report(changed);
    } else if (op == "field-bg" || op == "field-border") {
        args(1);
        int32_t colour[3] = {0, 0, 0};
        bool none = w[1] == "none";
        if (!none)
            rgb(w[1], colour);
        if (op == "field-bg")
            check(ipFieldSetBackgroundColour(doc_, field(), none ? nullptr : colour, page));
        else
            check(ipFieldSetBorderColour(doc_, field(), none ? nullptr : colour, page));
    } else if (op == "field-border-width") {
        args(1);
        check(ipFieldSetBorderWidth(doc_, field(), scriptNumber(w[1]), page));
    } else if (op == "field-font") {
        atLeast(4);
        int32_t colour[3] = {0, 0, 0};
        rgb(w[2], colour);
        std::string baseFont = lineRest(raw_, 4);
        check(ipFieldSetFont(doc_, field(), static_cast<int>(whole(w[1])), colour, w[3].c_str(), baseFont.c_str(), page));
    } else if (op == "field-default" || op == "field-caption" || op == "field-tooltip" || op == "field-name") {
        std::string text = lineRest(raw_, 1);
        int changed = 0;
        if (op == "field-default")
            check(ipFieldSetDefaultValue(doc_, field(), text.c_str(), &changed));
        else if (op == "field-caption") {
            check(ipFieldSetCaption(doc_, field(), text.c_str(), &changed));
            // A new caption is a new drawing: the save rebuilds the button.
            if (changed)
                field()->dirty = 1;
        }
        else if (op == "field-tooltip")
            check(ipFieldSetTooltip(doc_, field(), text.c_str(), &changed));
        else
            check(ipFieldSetName(doc_, field(), text.c_str(), &changed));
        report(changed);
    } else if (op == "field-radio-group") {
        atLeast(1);
        bool fresh = w[1] == "new";
        if (fresh && w.size() < 3)
            fail("field-radio-group new takes a name");
        std::string name = lineRest(raw_, fresh ? 2 : 1);
        if (!ipFieldIsRadio(field()))
            fail("not a radio button");
        check(ipFieldSetRadioGroup(this->page(), field(), name.c_str(), fresh ? 1 : 0));
    } else if (op == "field-remove") {
        args(0);
        IPField* f = field();
        check(ipPageRemoveField(this->page(), f, 0));
        removedField_.set(f, page_, fieldIndex_);
        field_ = nullptr;
        fieldIndex_ = -1;
    } else if (op == "field-restore") {
        args(0);
        IPField* f = removedField_.field;
        if (!f || removedField_.page != page_)
            fail("no removed field on this page");
        // The widget becomes an object again, listed by its parent's Kids
        // (else by Fields) and by the page's Annots.
        IPObj v;
        uint32_t ref = 0;
        if (!ipDocAddObj(doc_, ipObjSetDict(f->widget, &v), &ref))
            failLibrary();
        if (!f->widget->ownRef)
            f->widget->ownRef = ref;
        IPArray* kids = f->parent ? ipDictGetQuietArray(f->parent, "Kids") : nullptr;
        if (!kids) {
            IPDict* form = ipDictGetQuietDict(ipDocGetCatalog(doc_), "AcroForm");
            kids = form ? ipDictGetQuietArray(form, "Fields") : nullptr;
        }
        olkClearError();
        if (!kids)
            fail("the form has no Fields");
        check(ipArrayAppend(kids, ipObjSetRef(ref, &v)));
        IPArray* annots = ipDictGetQuietArray(this->page()->dict, "Annots");
        olkClearError();
        if (!annots) {
            annots = ipArrayCreate(doc_, 0);
            if (!annots)
                failLibrary();
            check(ipDictPut(this->page()->dict, ipNameIntern("Annots"), ipObjSetArray(annots, &v)));
        }
        check(ipArrayAppend(annots, ipObjSetRef(ref, &v)));
        auto** link = reinterpret_cast<IPField**>(&page_->fields);
        for (long k = 0; k < removedField_.index && *link; k++)
            link = &(*link)->next;
        f->next = *link;
        *link = f;
        setCurrentField(f, removedField_.index);
        removedField_.field = nullptr;
        ipDocSetModified(doc_);
    } else {
        return false;
    }
    return true;
}

// The line that adds a form field: a new widget of the kind on the current
// page with the settings given, its record made the current field.
bool Session::fieldAddLines(const std::vector<std::string>& w)
{
    if (w[0] != "field-add")
        return false;
    toolUseInstalledFonts();
    if (w.size() < 6)
        fail("field-add takes a kind and <l> <b> <r> <t>");
    static const struct {
        const char* word;
        int kind;
    } kKinds[] = {
        {"text", IP_WIDGET_TEXT},
        {"button", IP_WIDGET_BUTTON},
        {"combo", IP_WIDGET_COMBO},
        {"check", IP_WIDGET_CHECKBOX},
        {"radio", IP_WIDGET_RADIO},
        {"list", IP_WIDGET_LISTBOX},
    };
    int kind = 0;
    for (const auto& k : kKinds)
        if (w[1] == k.word)
            kind = k.kind;
    if (!kind)
        fail("field kinds are text, button, combo, check, radio and list: " + w[1]);
    OLKRect rect {};
    rect.left = scriptNumber(w[2]);
    rect.bottom = scriptNumber(w[3]);
    rect.right = scriptNumber(w[4]);
    rect.top = scriptNumber(w[5]);
    IPWidgetPrefs prefs;
    ipWidgetPrefsInit(&prefs);
    IPField* group = nullptr;
    auto colour = [&](const std::string& text, int32_t out[3]) {
        IPColour c = parseColour(text);
        if (c.family != IP_COLOUR_DEVICE_RGB)
            fail("field colours are rgb:<r>,<g>,<b>: " + text);
        for (int k = 0; k < 3; k++)
            out[k] = static_cast<int32_t>(std::lround(std::clamp(c.components[k], 0.0f, 1.0f) * 255));
    };
    auto number = [&](const std::string& text) { return static_cast<uint32_t>(static_cast<int32_t>(whole(text))); };
    for (size_t i = 6; i < w.size(); i++) {
        size_t eq = w[i].find('=');
        if (eq == std::string::npos)
            fail("not <key>=<value>: " + w[i]);
        std::string key = w[i].substr(0, eq), value = w[i].substr(eq + 1);
        if (key == "group") {
            long n = whole(value);
            IPField* f = ipPageGetFields(page());
            for (long k = 0; f && k < n; k++)
                f = ipFieldGetNext(f);
            olkClearError();
            if (n < 0 || !f || !ipFieldIsRadio(f))
                fail("no radio button " + value);
            group = f;
        } else if (key == "bgColour") {
            colour(value, prefs.bgColour);
        } else if (key == "borderColour") {
            colour(value, prefs.borderColour);
        } else if (key == "textColour") {
            colour(value, prefs.textColour);
        } else if (key == "borderWidth") {
            prefs.borderWidth = static_cast<int32_t>(whole(value));
        } else if (key == "fontName") {
            if (value.empty() || value.size() >= sizeof prefs.fontName)
                fail("fontName takes a name of 1 to 255 bytes");
            std::snprintf(prefs.fontName, sizeof prefs.fontName, "%s", value.c_str());
        } else {
            // The settings that are plain numbers.
            static const std::pair<const char*, uint32_t IPWidgetPrefs::*> kNumbers[] = {
                {"fontSize", &IPWidgetPrefs::fontSize}, {"annotFlags", &IPWidgetPrefs::annotFlags},
                {"readOnly", &IPWidgetPrefs::readOnly}, {"required", &IPWidgetPrefs::required},
                {"align", &IPWidgetPrefs::align}, {"maxLen", &IPWidgetPrefs::maxLen},
                {"textFlags", &IPWidgetPrefs::textFlags}, {"choiceFlags", &IPWidgetPrefs::choiceFlags}};
            auto known = std::find_if(std::begin(kNumbers), std::end(kNumbers),
                [&](const auto& entry) { return key == entry.first; });
            if (known == std::end(kNumbers))
                fail("unknown field setting: " + key);
            prefs.*(known->second) = number(value);
        }
    }
    IPField* f = ipPageAddWidget(page(), &prefs, kind, &rect, group);
    if (!f)
        failLibrary();
    setCurrentField(f, 0);
    char name[IP_FIELD_NAME_MAX + 1];
    const char* shown = ipFieldGetExportName(f, name, sizeof name);
    std::printf("field 0 %s\n", shown ? shown : "");
    return true;
}

// Appearance lines, on the object selection of the current page (each edit
// one undo group):
//   border <width> [<colour>]      a border around each object (black by default)
//   background white|black         a background under each text galley
//   remove-border | remove-background
//   opacity <v>                    0 to 1
//   lock | unlock-all              lock the selection; unlock and select every locked object
//   group | ungroup
//   opacity?                       "opacity <v>" (-1 when nothing selected has one)
//   border?                        "border all=<0|1> none=<0|1> width=<v>"
//   galley-attrs                   "galley-attrs font=<name|mixed> size=<v|-1> bold=<0|1> italic=<0|1>"
bool Session::appearanceLines(const std::vector<std::string>& w)
{
    const std::string& op = w[0];
    auto args = [&](size_t n) { cmdEditArgCount(w, n); };
    int index = static_cast<int>(pageIndex_);
    if (op == "border") {
        if (w.size() != 2 && w.size() != 3)
            fail("border takes <width> [<colour>]");
        page();
        IPGState style;
        ipGStateInit(&style, nullptr);
        style.lineWidth = scriptNumber(w[1]);
        if (!(style.lineWidth >= 0) || style.lineWidth > IP_PATH_MAX_LINE_WIDTH)
            fail("width out of range: " + w[1]);
        if (w.size() == 3)
            style.stroke = parseColour(w[2]);
        check(ipSelectSetBorder(sel_, index, &style));
    } else if (op == "background") {
        args(1);
        if (w[1] != "white" && w[1] != "black")
            fail("background takes white or black");
        page();
        check(ipSelectSetBackground(sel_, index, w[1] == "white"));
    } else if (op == "remove-border" || op == "remove-background") {
        args(0);
        page();
        check(ipSelectRemoveBorder(sel_, index, op == "remove-border" ? 1 : 2));
    } else if (op == "opacity") {
        args(1);
        float v = scriptNumber(w[1]);
        if (!(v >= 0 && v <= 1))
            fail("opacity takes a value from 0 to 1");
        page();
        check(ipSelectSetOpacity(sel_, index, v));
    } else if (op == "lock") {
        args(0);
        page();
        check(ipSelectLock(sel_, index));
    } else if (op == "unlock-all") {
        args(0);
        check(ipSelectUnlockAll(sel_, page()));
    } else if (op == "group" || op == "ungroup") {
        args(0);
        page();
        OLKRect area {};
        check(op == "group" ? ipSelectGroup(sel_, index, 0, &area) : ipSelectUngroup(sel_, index, &area));
    } else if (op == "opacity?") {
        args(0);
        page();
        std::printf("opacity %g\n", static_cast<double>(ipSelectGetOpacity(sel_, index)));
    } else if (op == "border?") {
        args(0);
        page();
        int all = ipSelectAllHaveBorder(sel_, index), none = ipSelectNoneHasBorder(sel_, index);
        std::printf("border all=%d none=%d width=%g\n", all, none,
            static_cast<double>(ipSelectGetBorderWidth(sel_, index)));
        olkClearError();
    } else if (op == "galley-attrs") {
        args(0);
        page();
        char* name = ipSelectGetCommonFontName(sel_, index);
        std::printf("galley-attrs font=%s size=%g bold=%d italic=%d\n", name ? name : "mixed",
            static_cast<double>(ipSelectGetCommonFontSize(sel_, index)), ipSelectIsBold(sel_, index),
            ipSelectIsItalic(sel_, index));
        std::free(name);
        olkClearError();
    } else {
        return false;
    }
    return true;
}

// Selection-wide transforms, order, clipping masks and layers (angles in
// degrees; each line is one undo group):
//   to-front | to-back | clip-make | clip-release | clip-remove | clip-add | mark-export
//   stretch <px> <py> <8 numbers before> <8 numbers after> [galleys-as-objects]
//                                  quads as ll, ul, ur, lr corners
//   scale <cx> <cy> <sx> <sy> | rotate <cx> <cy> <degrees> | skew <cx> <cy> <degrees>
//   reposition-line <x1> <y1> <x2> <y2>   the selected straight line's new ends
//   align T|B|L|R|M|C [<l> <b> <r> <t>]   to the selection's box when none is given
//   distribute h|v | layer <name>|none
bool Session::transformLines(const std::vector<std::string>& w)
{
    const std::string& op = w[0];
    auto args = [&](size_t n) { cmdEditArgCount(w, n); };
    auto point = [&](size_t at) { return OLKPoint {scriptNumber(w[at]), scriptNumber(w[at + 1])}; };
    auto quadAt = [&](size_t at) { return OLKQuad {point(at), point(at + 2), point(at + 4), point(at + 6)}; };
    constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180;
    OLKRect area {};
    if (op == "to-front" || op == "to-back") {
        args(0);
        check(op == "to-front" ? ipSelectBringToFront(sel_, page(), &area) : ipSelectSendToBack(sel_, page(), &area));
    } else if (op == "clip-make" || op == "clip-release" || op == "clip-remove") {
        args(0);
        auto run = op == "clip-make" ? ipSelectMakeClipMask
            : op == "clip-release"   ? ipSelectReleaseClipMask
                                     : ipSelectReleaseFromClips;
        check(run(sel_, page(), &area));
    } else if (op == "clip-add") {
        args(0);
        check(ipSelectAddToClip(sel_, page()));
    } else if (op == "mark-export") {
        args(0);
        check(ipSelectToggleMarkForExport(sel_));
    } else if (op == "stretch") {
        if (w.size() != 19 && !(w.size() == 20 && w[19] == "galleys-as-objects"))
            fail("stretch takes <px> <py>, 8 numbers before, 8 after and [galleys-as-objects]");
        OLKPoint p = point(1);
        OLKQuad before = quadAt(3), after = quadAt(11);
        check(ipSelectStretch(sel_, &p, &before, &after, page(), 1, w.size() == 20));
    } else if (op == "scale") {
        args(4);
        OLKPoint c = point(1);
        check(ipSelectScale(sel_, &c, scriptNumber(w[3]), scriptNumber(w[4]), &c, page(), 1));
    } else if (op == "rotate" || op == "skew") {
        args(3);
        OLKPoint c = point(1);
        double radians = scriptNumber(w[3]) * kRadiansPerDegree;
        check(op == "rotate" ? ipSelectRotate(sel_, &c, radians, page()) : ipSelectSkew(sel_, &c, radians, page()));
    } else if (op == "reposition-line") {
        args(4);
        int32_t n = 0;
        IPVis** entries = ipSelectGetVisArray(sel_, &n);
        auto* line = n == 1 && entries[0]->kind == IP_VIS_PATH ? static_cast<IPVisPath*>(entries[0]) : nullptr;
        std::free(entries);
        IPPathSegment* a = line ? line->segments : nullptr;
        if (!a || !a->next || a->next->next || IP_SEG_KIND(a->header) != IP_SEG_MOVETO
            || IP_SEG_KIND(a->next->header) != IP_SEG_LINETO || IP_SEG_WORDS(a->header) < 2
            || IP_SEG_WORDS(a->next->header) < 2)
            fail("reposition-line takes one selected straight line");
        OLKPoint oldStart {a->data[0], a->data[1]}, oldEnd {a->next->data[0], a->next->data[1]};
        OLKPoint newStart = point(1), newEnd = point(3);
        check(ipSelectRepositionLine(sel_, &oldStart, &oldEnd, &newStart, &newEnd, page()));
    } else if (op == "align") {
        if ((w.size() != 2 && w.size() != 6) || w[1].size() != 1 || !std::strchr("TBLRMC", w[1][0]))
            fail("align takes T|B|L|R|M|C and [<l> <b> <r> <t>]");
        OLKRect target {};
        if (w.size() == 6) {
            target.left = scriptNumber(w[2]);
            target.bottom = scriptNumber(w[3]);
            target.right = scriptNumber(w[4]);
            target.top = scriptNumber(w[5]);
        } else {
            for (int32_t i = 0; i < sel_->objectsLength; i++) {
                if (IPVis* v = sel_->objects[i]) {
                    OLKRect b = v->bbox;
                    rectNormalise(&b);
                    rectUnion(&target, &target, &b);
                }
            }
        }
        check(ipSelectAlign(sel_, &target, page(), w[1][0]));
    } else if (op == "distribute") {
        args(1);
        if (w[1] != "h" && w[1] != "v")
            fail("distribute takes h or v");
        check(ipSelectDistribute(sel_, page(), w[1] == "h" ? 1 : 2));
    } else if (op == "layer") {
        args(1);
        IPDict* layer = nullptr;
        if (w[1] != "none") {
            IPDict* props = doc_->catalog ? ipDictGetQuietDict(doc_->catalog, "OCProperties") : nullptr;
            IPArray* groups = props ? ipDictGetQuietArray(props, "OCGs") : nullptr;
            IChar* wanted = utf8toistrAlloc(w[1].c_str());
            for (int i = 0; groups && wanted && !layer && i < ipArrayGetCount(groups); i++) {
                IPDict* g = ipObjGetDictResolved(doc_, ipArrayGet(groups, i));
                IChar* name = g ? ipOCGGetName(g) : nullptr;
                if (name && istrcmp(name, wanted) == 0)
                    layer = g;
                std::free(name);
            }
            std::free(wanted);
            olkClearError();
            if (!layer)
                fail("no layer " + w[1]);
        }
        check(ipSelectSetLayer(sel_, page(), layer, &area));
    } else {
        return false;
    }
    return true;
}

// Tab stops of paragraphs: listing, the selection's stop operations and the
// setting that recognises tabs and leaders when a page is made editable.
bool Session::tabLines(const std::vector<std::string>& w)
{
    const std::string& op = w[0];
    if (op != "tabs" && op != "tab-add" && op != "tab-remove" && op != "tab-move" && op != "tab-kind"
        && op != "tab-leader" && op != "tabs-common" && op != "detect-tabs")
        return false;
    auto kindOf = [&](const std::string& v) {
        static const char* kKinds = "LRCDS";
        if (v.size() != 1 || !std::strchr(kKinds, v[0]))
            fail("a tab kind is one of L R C D S: " + v);
        return static_cast<int>(v[0]);
    };
    auto printStop = [](IPDict* stop) {
        char leader[16] = "0";
        if (uint16_t c = ipTLTabGetLeader(stop))
            std::snprintf(leader, sizeof leader, "U+%04X", static_cast<unsigned>(c));
        IPName* name = ipTLTabGetName(stop);
        std::printf("tab %c %s leader=%s trailers=%d inherits=%d%s\n", ipTLTabGetType(stop),
            num(ipTLTabGetPos(stop)).c_str(), leader, ipTLTabGetTrailers(stop) ? 1 : 0,
            ipTLTabGetInheritsFID(stop) ? 1 : 0,
            name && !std::strcmp(ipNameGetStr(name), "Bullet") ? " name=Bullet" : "");
    };
    if (op == "detect-tabs") {
        cmdEditArgCount(w, 1);
        if (w[1] != "on" && w[1] != "off")
            fail(op + " takes on or off");
        ipSetDetectTabs(w[1] == "on" ? 1 : 0);
        return true;
    }
    if (op == "tabs") {
        cmdEditArgCount(w, 1);
        int index = 0;
        IPDict* para = ipTLGetParaAttribs(position(w[1], &index));
        IPArray* tabs = ipTLTabsGet(para);
        olkClearError();
        if (!tabs) {
            std::printf("default\n");
            return true;
        }
        for (int i = 0; i < ipArrayGetCount(tabs); i++)
            if (IPDict* stop = ipObjGetDictResolved(doc_, ipArrayGet(tabs, i)))
                printStop(stop);
        return true;
    }
    cmdEditArgCount(w, op == "tabs-common" ? 0 : op == "tab-remove" ? 1 : 2);
    TLSelection* selection = textSelection();
    if (!ipTLSelectIsValid(selection))
        fail("the text selection is gone");
    if (op == "tabs-common") {
        IPArray* common = ipTLSelectGetCommonTabs(selection);
        olkClearError();
        if (!common)
            std::printf("tabs-common none\n");
        for (int i = 0; common && i < ipArrayGetCount(common); i++)
            printStop(ipObjGetDictResolved(doc_, ipArrayGet(common, i)));
        return true;
    }
    // The stop the line names: the one at that position in the selection's
    // first paragraph.
    float pos = scriptNumber(w[op == "tab-add" ? 2 : 1]);
    IPDict* stop = nullptr;
    if (op != "tab-add") {
        stop = ipTLTabFindAt(ipTLGetParaAttribs(ipTLSelectGetStart(selection, nullptr)), pos);
        olkClearError();
        if (!stop)
            fail("no tab stop at " + w[1]);
    }
    TLine* chain = ipTLGetFirst(selection->line);
    ipSelectUndoBegin(sel_, "Tabs");
    olkClearError();
    int rc = 0;
    if (op == "tab-add") {
        if (!ipTLSelectAddTab(selection, kindOf(w[1]), pos))
            rc = olkGetError() ? olkGetError() : OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No paragraph to add a tab stop to");
    } else if (op == "tab-remove") {
        rc = ipTLSelectRemoveTab(selection, stop);
    } else if (op == "tab-move") {
        rc = ipTLSelectMoveTab(selection, stop, scriptNumber(w[2]));
    } else if (op == "tab-kind") {
        rc = ipTLSelectSetTabType(selection, stop, kindOf(w[2]));
    } else {
        // One character (UTF-8, first code unit) or 0 for none.
        std::u16string text = w[2] == "0" ? std::u16string() : scriptText(w[2]);
        if (w[2] != "0" && text.size() != 1)
            fail("a leader is one character or 0: " + w[2]);
        rc = ipTLSelectSetTabLeader(selection, stop, text.empty() ? 0 : text[0]);
    }
    if (!rc)
        rc = ipTLReflowChain(chain, nullptr);
    ipSelectUndoEnd(sel_);
    if (rc)
        failLibrary();
    return true;
}

// Runaround lines:
//   runaround <g>                  per band of the galley's profile with an inset:
//                                  "band <position> <left inset> <right inset>";
//                                  "profile none" when the galley has no profile
//   galley-columns on|off          lines flow around pictures and other boxes (set
//                                  before editable)
//   bold-detection on|off          text drawn twice to look bold is merged at editable
bool Session::runaroundLines(const std::vector<std::string>& w)
{
    const std::string& op = w[0];
    if (op == "galley-columns" || op == "bold-detection") {
        cmdEditArgCount(w, 1);
        if (w[1] != "on" && w[1] != "off")
            fail(op + " takes on or off");
        int on = w[1] == "on" ? 1 : 0;
        if (op == "galley-columns")
            ipSetGalleyColumns(on);
        else
            ipSetDetectBold(on);
        return true;
    }
    if (op != "runaround")
        return false;
    cmdEditArgCount(w, 1);
    IPVisGalley* g = ipTLGalleyOf(galleyArgument(w[1]));
    const auto* records = g ? static_cast<const IPTLProfile*>(g->profile) : nullptr;
    if (!records) {
        std::printf("profile none\n");
        return true;
    }
    for (int i = 0; i < g->profileCount; i++) {
        const IPTLProfile& r = records[i];
        if (r.leftInset != 0 || r.rightInset != 0)
            std::printf("band %s %s %s\n", num(r.position).c_str(), num(r.leftInset).c_str(),
                num(r.rightInset).c_str());
    }
    return true;
}

// Lists:
//   list-styles                    per list style: "bullet <level> start=<v> text=<v> tabpos=<v>
//                                  char=U+XXXX font=<name> size=<ratio> gid=<id>"
//   list-set <type> <level>        each paragraph of the text selection made a list item
//                                  (type or level 0: not one), then the chain reflowed
//   do-bullets on|off              bullets are recognised and made (read by editable)
bool Session::listLines(const std::vector<std::string>& w)
{
    const std::string& op = w[0];
    if (op != "list-styles" && op != "list-set" && op != "do-bullets")
        return false;
    auto real = [](float v) {
        char buffer[64];
        ipFormatReal(buffer, sizeof buffer, v);
        return std::string(buffer);
    };
    if (op == "do-bullets") {
        cmdEditArgCount(w, 1);
        if (w[1] != "on" && w[1] != "off")
            fail("do-bullets takes on or off");
        ipSetDoBullets(w[1] == "on" ? 1 : 0);
    } else if (op == "list-styles") {
        cmdEditArgCount(w, 0);
        IPArray* styles = ipStyleGetKindArray(doc_, "Bullet");
        int count = styles ? ipArrayGetCount(styles) : 0;
        for (int i = 0; i < count; i++) {
            IPDict* style = ipObjGetDictResolved(doc_, ipArrayGet(styles, i));
            if (!style)
                continue;
            IPFont* font = ipStyleGetFont(style);
            char name[256] = "";
            if (font && ipFontGetName(font, name, sizeof name) < 0)
                name[0] = 0;
            std::printf("bullet %d start=%s text=%s tabpos=%s char=U+%04X font=%s size=%s gid=%d\n", i + 1,
                real(ipStyleGetReal(style, "StartIndent")).c_str(), real(ipStyleGetReal(style, "TextIndent")).c_str(),
                real(ipStyleGetReal(style, "TabPos")).c_str(), static_cast<unsigned>(ipStyleGetInt(style, "Char")),
                name, real(ipStyleGetReal(style, "FontSize")).c_str(), ipStyleGetInt(style, "GID"));
        }
        olkClearError();
    } else {
        cmdEditArgCount(w, 2);
        int type = static_cast<int>(whole(w[1]));
        int level = static_cast<int>(whole(w[2]));
        TLSelection* selection = textSelection();
        if (!ipTLSelectIsValid(selection))
            fail("the text selection is gone");
        // The paragraphs first: making bullets changes the lines walked.
        std::vector<TLine*> paras;
        ipTLSelectEnumParaAttribs(
            selection,
            [](TLine* line, IPDict*, void* context) {
                static_cast<std::vector<TLine*>*>(context)->push_back(ipTLGetParaStart(line));
                return 0;
            },
            &paras);
        olkClearError();
        ipSelectUndoBegin(sel_, "List");
        int rc = 0;
        for (TLine* line : paras) {
            ipTLParaSetList(line, ipTLGetParaAttribs(line), type, level);
            if ((rc = olkGetError()) != 0)
                break;
        }
        if (!rc && !paras.empty() && ipTLReflowChain(paras.front(), nullptr))
            olkClearError();
        ipSelectUndoEnd(sel_);
        if (rc)
            failLibrary();
    }
    return true;
}

bool Session::placeLines(const std::vector<std::string>& w)
{
    const std::string& op = w[0];
    auto rectAt = [&](size_t at) {
        OLKRect r;
        r.left = scriptNumber(w[at]);
        r.bottom = scriptNumber(w[at + 1]);
        r.right = scriptNumber(w[at + 2]);
        r.top = scriptNumber(w[at + 3]);
        return r;
    };
    // An object by its list number; "-" for none.
    auto object = [&](const std::vector<Listed>& all, const std::string& word) -> IPVis* {
        if (word == "-")
            return nullptr;
        long n = whole(word);
        if (n < 0 || static_cast<size_t>(n) >= all.size())
            fail("no object " + word);
        return all[n].vis;
    };
    auto show = [&](const char* label, IPVis* v, const std::vector<Listed>& all) {
        if (v)
            std::printf("%s %ld %s %s\n", label, numberOf(v, all), kindOf(v).c_str(), normalisedBox(v->bbox).c_str());
        else
            std::printf("%s none\n", label);
    };
    if (op == "image-over") {
        cmdEditArgCount(w, 1);
        std::vector<Listed> all = listing();
        show("image-over", ipPageFindImageOver(page(), object(all, w[1])), all);
    } else if (op == "vis-in-rect") {
        if (w.size() != 5 && w.size() != 6)
            fail("vis-in-rect takes <l> <b> <r> <t> [<n>]");
        std::vector<Listed> all = listing();
        OLKRect r = rectAt(1);
        int n = w.size() == 6 ? static_cast<int>(whole(w[5])) : 0;
        show("vis-in-rect", ipPageFindVisInRect(page(), nullptr, &r, n, nullptr), all);
    } else if (op == "repaint?") {
        cmdEditArgCount(w, 0);
        std::printf("repaint %s\n", normalisedBox(*ipGetPendingRepaintRect()).c_str());
    } else if (op == "run-place") {
        // run-place <after|-> <end|-> [centre <l> <b> <r> <t> | at <x> <y>]
        bool centre = w.size() == 8 && w[3] == "centre";
        bool at = w.size() == 6 && w[3] == "at";
        if (w.size() != 3 && !centre && !at)
            fail("run-place takes <after|-> <end|-> [centre <l> <b> <r> <t> | at <x> <y>]");
        std::vector<Listed> all = listing();
        IPVis* after = object(all, w[1]);
        IPVis* end = object(all, w[2]);
        OLKRect target = centre ? rectAt(4) : OLKRect {};
        OLKPoint point = at ? OLKPoint {scriptNumber(w[4]), scriptNumber(w[5])} : OLKPoint {};
        OLKRect placed {};
        check(ipSelectRunAndPlace(sel_, page(), after, end, centre || at, centre ? &target : nullptr, &placed, centre,
            at ? &point : nullptr));
        std::printf("run-place %d %s\n", ipSelectGetCount(sel_), normalisedBox(placed).c_str());
    } else {
        return false;
    }
    return true;
}

// Marked-up text lines (on the current text selection; the XML is the rest of
// the line):
//   xml-runs <xml>                 the plain text and format runs the XML gives:
//                                  text "<UTF-8>", then per run "run <start> <end>
//                                  unset=<hex> bold=<0|1> italic=<0|1> underline=<n>
//                                  size=<v> factor=<v> family="<...>" colour=<RRGGBB|->
//                                  colid=<n> rise=<v> scale=<v> align=<L|R|C|F|0>
//                                  list=<n> id=<n> element=<name>"
//   replace-xml <xml>              in an undo group "Paste", the selection's text
//                                  becomes the XML's text with its runs applied, then
//                                  the chain is reflowed: "replaced <length>"
bool Session::xmlLines(const std::vector<std::string>& w)
{
    const std::string& op = w[0];
    if (op != "xml-runs" && op != "replace-xml")
        return false;
    if (w.size() < 2)
        fail(op + " takes <xml>");
    std::string xml = lineRest(raw_, 1);
    std::vector<char> bytes(xml.begin(), xml.end());
    bytes.push_back(0);
    std::unique_ptr<ezxml, void (*)(ezxml*)> root(ezxml_parse_str_flat(bytes.data(), xml.size()), ezxml_free);
    if (!root)
        failLibrary();
    if (ezxml_error_text(root.get())[0])
        fail(std::string("XML: ") + ezxml_error_text(root.get()));
    olkClearError();
    std::vector<TLFormatRun> runs;
    std::unique_ptr<char, decltype(&std::free)> text(ipTLXmlToText(root.get(), &runs), std::free);
    if (!text)
        failLibrary();
    std::unique_ptr<IChar, decltype(&std::free)> plain(utf8toistrAlloc(text.get()), std::free);
    if (!plain)
        failLibrary();
    if (op == "xml-runs") {
        std::printf("text %s\n", quotedText(plain.get()).c_str());
        for (const TLFormatRun& r : runs) {
            char colour[8] = "-";
            if (r.hasColour)
                std::snprintf(colour, sizeof colour, "%06X", static_cast<unsigned>(r.colour) & 0xFFFFFFu);
            std::string align = r.align ? std::string(1, static_cast<char>(r.align)) : "0";
            std::printf("run %d %d unset=%X bold=%d italic=%d underline=%d size=%s factor=%s family=\"%s\" "
                        "colour=%s colid=%d rise=%s scale=%s align=%s list=%d id=%d element=%s\n",
                r.start, r.end, r.unset, r.bold, r.italic, r.underline, num(r.size).c_str(),
                num(r.sizeFactor).c_str(), r.family.c_str(), colour, r.colourId, num(r.rise).c_str(),
                num(r.scale).c_str(), align.c_str(), r.listLevel, r.id, r.elementName.c_str());
        }
        return true;
    }
    toolUseInstalledFonts();
    TLSelection* selection = textSelection();
    int index = 0;
    TLine* first = ipTLGetFirst(ipTLSelectGetStart(selection, &index));
    IPReplaceInfo* request = ipReplaceInfoCreate();
    if (!request)
        failLibrary();
    request->text = plain.get();
    request->reflowMode = IP_REPLACE_TEXT;
    bool skipped = false;
    ipSelectUndoBegin(sel_, "Paste");
    int rc = ipTLSelectReplace(selection, request);
    if (rc == 50)
        rc = 0; // characters the font lacks stay as codes; the runs still apply
    if (!rc) {
        rc = ipTLApplyFormatRuns(doc_, &runs, selection, nullptr, nullptr, 0, nullptr);
        if (rc == 32) {
            skipped = true;
            rc = 0;
        }
    }
    if (!rc && first)
        rc = ipTLReflowChain(first, nullptr);
    ipSelectUndoEnd(sel_);
    ipReplaceInfoFree(request);
    if (rc)
        failLibrary();
    if (skipped)
        std::fprintf(stderr, "replace-xml: a run past the inserted text was skipped\n");
    std::printf("replaced %d\n", ipTLSelectGetLength(selection));
    return true;
}

// Fields inside galleys and character styles (on the current text selection;
// a name is the rest of the line):
//   tfield-new [<name>]            the selection becomes a new field's text: "tfield <id>"
//   tfield-clear                   the selection's characters leave their field
//   tfield?                        "tfield <id> name=<CalloutName>" for the field every
//                                  selected character shares, else "tfield none"
//   tfield-select <id>             the field's text from the current page on (a page
//                                  without galleys is made editable) becomes the text
//                                  selection, printed as select-text prints it
//   tfield-next                    the current page's next field not yet visited:
//                                  "tfield <id> <g>:<k>", or "tfield none" (and the
//                                  next call starts over)
//   char-styles <g>:<k>            the character styles of the paragraph: per style
//                                  'style <i> "<name>" font=<BaseFont> size=<v> rise=<v>
//                                  hscale=<n> underline=<0|1>', then "chars" and each
//                                  character's style index ("-" for markers)
bool Session::tfieldLines(const std::vector<std::string>& w)
{
    const std::string& op = w[0];
    if (op != "tfield-new" && op != "tfield-clear" && op != "tfield?" && op != "tfield-select" && op != "tfield-next"
        && op != "char-styles")
        return false;
    auto real = [](float v) {
        char buffer[64];
        ipFormatReal(buffer, sizeof buffer, v);
        return std::string(buffer);
    };
    // The chain position of a line's character as <g>:<k>.
    auto positionText = [](TLine* line, int index) {
        long k = index;
        for (TLine* l = ipTLGetFirst(line); l && l != line; l = l->next)
            k += l->numChars;
        return std::to_string(galleyIdOf(line->galley)) + ":" + std::to_string(k);
    };
    if (op == "tfield-new") {
        TLSelection* selection = textSelection();
        if (!ipTLSelectIsValid(selection) || !selection->line)
            fail("the text selection is gone");
        std::string name;
        if (w.size() > 1) {
            size_t at = raw_.find(op);
            name = raw_.substr(at == std::string::npos ? raw_.size() : std::min(raw_.size(), at + op.size() + 1));
        }
        IPDict* field = ipTLFieldCreate(selection->line->page, name.empty() ? nullptr : name.c_str());
        if (!field)
            failLibrary();
        check(ipTLSelectSetField(field, selection));
        std::printf("tfield %d\n", ipTLFieldGetId(field));
    } else if (op == "tfield-clear") {
        cmdEditArgCount(w, 0);
        check(ipTLSelectSetField(nullptr, textSelection()));
    } else if (op == "tfield?") {
        cmdEditArgCount(w, 0);
        IPDict* field = ipTLSelectGetField(textSelection());
        if (!field) {
            std::printf("tfield none\n");
            return true;
        }
        char* name = ipStyleGetStr(field, "CalloutName");
        olkClearError();
        std::printf("tfield %d name=%s\n", ipTLFieldGetId(field), name ? name : "");
        std::free(name);
    } else if (op == "tfield-select") {
        cmdEditArgCount(w, 1);
        long id = whole(w[1]);
        if (id <= 0 || id > INT32_MAX)
            fail("field id out of range: " + w[1]);
        IPTLFieldCallbacks callbacks {};
        callbacks.user = this;
        callbacks.makeEditable = [](void* user, IPDoc* doc, int pageIndex) {
            auto* session = static_cast<Session*>(user);
            toolUseInstalledFonts();
            IPPage* p = ipDocLoadPage(doc, pageIndex);
            if (!p)
                return 1;
            session->held_.push_back(p);
            TLine* first = nullptr;
            return olkPageBuildContentGalleys(p, &first) ? 1 : 0;
        };
        TLSelection* made = ipDocSelectFieldText(page(), static_cast<int>(id), &callbacks);
        olkClearError();
        setTextSelection(made);
        printTextSelection();
    } else if (op == "tfield-next") {
        cmdEditArgCount(w, 0);
        TLine* line = nullptr;
        int index = 0;
        if (!ipPageNextUnvisitedField(page(), &line, &index) || !line) {
            std::printf("tfield none\n");
            return true;
        }
        std::printf("tfield %d %s\n", ipTLCharGetFieldId(ipTLGetChar(line, index)), positionText(line, index).c_str());
    } else {
        cmdEditArgCount(w, 1);
        int index = 0;
        TLine* line = position(w[1], &index);
        int count = 0;
        CharStyleTable* table = ipTLComputeCharStyles(line, &count);
        if (!table) {
            if (olkGetError())
                failLibrary();
            fail("no characters in the paragraph at " + w[1]);
        }
        for (int i = 0; i < count; i++) {
            const CharStyle* style = table->styles[i];
            IChar name[30];
            std::copy(std::begin(style->name), std::end(style->name), name);
            char font[256] = "";
            if (!style->font || ipFontGetName(style->font, font, sizeof font) <= 0)
                font[0] = 0;
            std::printf("style %d %s font=%s size=%s rise=%s hscale=%d underline=%d\n", i, quotedText(name).c_str(), font,
                real(style->fontSize).c_str(), real(style->rise).c_str(), style->horizScalePercent, style->underlined);
        }
        std::string chars = "chars";
        for (int i = 0; i < table->charCount; i++)
            chars += table->charStyles[i] < 0 ? std::string(" -") : " " + std::to_string(table->charStyles[i]);
        std::printf("%s\n", chars.c_str());
        ipCharStyleFreeAll(table, count);
        olkClearError();
    }
    return true;
}

bool Session::insimgLines(const std::vector<std::string>& w)
{
    if (w[0] != "insert-image")
        return false;
    if (w.size() != 2 && w.size() != 6)
        fail("insert-image takes <image> [<l> <b> <r> <t>]");
    OLKRect limit {};
    IPInsertRequest request {};
    if (w.size() == 6) {
        limit.left = scriptNumber(w[2]);
        limit.bottom = scriptNumber(w[3]);
        limit.right = scriptNumber(w[4]);
        limit.top = scriptNumber(w[5]);
        rectNormalise(&limit);
        request.limitRect = &limit;
    }
    IPVis* image = nullptr;
    request.doc = doc_;
    request.page = static_cast<int>(pageIndex_);
    request.path = w[1].c_str();
    request.result = &image;
    page();
    check(ipPageInsertFile(&request));
    std::vector<Listed> all = listing();
    std::printf("insert-image %ld %s\n", numberOf(image, all), normalisedBox(image->bbox).c_str());
    return true;
}

// Splitting, joining, merging and tidying galleys: each edit is one undo
// group followed by the chain's reflow; a failure is reported after the
// group is closed, so that what was done stays undoable.
bool Session::galleySplitLines(const std::vector<std::string>& w)
{
    const std::string& op = w[0];
    if (op != "split-paras" && op != "split-after" && op != "merge-vertically" && op != "join-next"
        && op != "tidy" && op != "rebuild")
        return false;
    cmdEditArgCount(w, 1);
    TLine* line = nullptr;
    if (op == "split-after") {
        int index = 0;
        line = position(w[1], &index);
    } else {
        line = ipTLGalleyGetFirstLine(galleyArgument(w[1]));
        if (!line)
            fail("galley " + w[1] + " has no lines");
    }
    IPVis* galley = line->galley;
    TLine* chain = ipTLGetFirst(line);
    int removed = 0;
    olkClearError();
    const char* group = op == "tidy"     ? "Tidy Paragraphs"
        : op == "merge-vertically"        ? "Merge Text Boxes"
        : op == "join-next"               ? "Join Text Boxes"
        : op == "rebuild"                 ? "Rebuild Text Box"
                                          : "Split Text Box";
    ipSelectUndoBegin(sel_, group);
    int rc = 0;
    IPVis* firstMoved = nullptr;
    IPVis* lastObject = nullptr;
    if (op == "rebuild")
        rc = ipTLGalleyRebuild(galley, &firstMoved, &lastObject);
    else if (op == "split-paras")
        rc = ipTLChainSplitParagraphs(line);
    else if (op == "split-after")
        rc = ipTLGalleySplitAfter(line);
    else if (op == "merge-vertically")
        rc = ipTLChainMergeVertically(line);
    else if (op == "join-next")
        rc = ipTLGalleyJoinNext(ipTLGalleyGetLastLine(galley));
    else {
        removed = ipTLGalleyTidyParaBreaks(galley);
        rc = olkGetError();
    }
    // Merged pairs stay merged when others fail: the chain is laid out either way.
    int failed = rc;
    const std::string message = rc ? olkGetErrorMessage() : "";
    rc = ipTLReflowChain(chain, nullptr);
    ipSelectUndoEnd(sel_);
    if (failed) {
        OLK_SET_ERROR_RAW(failed, "%s", message.c_str());
        failLibrary();
    }
    if (rc)
        failLibrary();
    if (op == "tidy") {
        std::printf("removed %d\n", removed);
    } else if (op == "rebuild") {
        std::vector<Listed> all = listing();
        std::printf("rebuilt %ld %ld\n", firstMoved ? numberOf(firstMoved, all) : 0L,
            lastObject ? numberOf(lastObject, all) : 0L);
    }
    return true;
}

bool Session::autofitLines(const std::vector<std::string>& w)
{
    const std::string& op = w[0];
    if (op != "autofit" && op != "fit")
        return false;
    if (w.size() < 2 || (op == "fit" && w.size() != 2))
        fail(op == "fit" ? "fit takes <g>" : "autofit takes <g> [<Key>=<value>...]");
    IPVis* g = galleyArgument(w[1]);
    if (op == "fit") {
        TLine* first = ipTLGetFirst(ipTLGalleyGetFirstLine(g));
        std::printf("fit mode=%d ts=%g state=%d\n", ipTLGalleyGetFitMode(g), ipTLGalleyGetTextScale(g),
            first ? ipTLChainFitState(first, nullptr) : 3);
        return true;
    }
    TLAutoFitSettings settings;
    ipTLAutoFitInit(&settings);
    for (size_t i = 2; i < w.size(); i++) {
        size_t eq = w[i].find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 == w[i].size())
            fail("not a <Key>=<value>: " + w[i]);
        std::string key = w[i].substr(0, eq), text = w[i].substr(eq + 1);
        // An alignment may be given as its letter.
        double value = key == "Alignment" && text.size() == 1 && std::isalpha(static_cast<unsigned char>(text[0]))
            ? text[0]
            : scriptNumber(text);
        if (ipTLAutoFitSetKey(&settings, key.c_str(), value))
            fail("not an autofit setting: " + w[i]);
    }
    ipSelectUndoBegin(sel_, "Auto-fit");
    int rc = ipTLGalleyApplyAutoFit(&settings, g);
    if (!rc)
        rc = ipTLReflowChain(ipTLGalleyGetFirstLine(g), nullptr);
    ipSelectUndoEnd(sel_);
    if (rc)
        failLibrary();
    return true;
}
// Which boxes form a chain, overset text pushed on, and clipped text. Each
// line that changes text is one undo group ending after the chain's reflow.
bool Session::chainLines(const std::vector<std::string>& w)
{
    static const struct {
        const char* op;
        size_t args;
    } kLines[] = {{"unlink", 1}, {"unlink-all", 1}, {"toggle", 3}, {"push-overset", 1}, {"clipped", 1},
        {"remove-clips", 1}, {"allow-clipped", 1}};
    const std::string& op = w[0];
    auto known = std::find_if(std::begin(kLines), std::end(kLines), [&](const auto& k) { return op == k.op; });
    if (known == std::end(kLines))
        return false;
    cmdEditArgCount(w, known->args);
    IPVis* galley = galleyArgument(w[1]);
    TLine* chain = ipTLGalleyGetFirstLine(galley);
    // The edit, then the reflow of each chain it leaves with text, in one group.
    auto edit = [&](const char* name, auto&& change) {
        ipSelectUndoBegin(sel_, name);
        std::vector<TLine*> chains;
        int rc = change(chains);
        for (size_t i = 0; i < chains.size() && !rc; i++)
            if (chains[i])
                rc = ipTLReflowChain(chains[i], nullptr);
        ipSelectUndoEnd(sel_);
        if (rc)
            failLibrary();
    };
    if (op == "unlink") {
        edit("Unlink", [&](std::vector<TLine*>& chains) {
            chains = {ipTLGalleyUnlink(galley), ipTLGalleyGetFirstLine(galley)};
            return 0;
        });
    } else if (op == "unlink-all") {
        edit("Unlink All", [&](std::vector<TLine*>& chains) {
            int count = 0;
            IPVis** galleys = ipTLGetGalleys(chain, -1, &count, 0);
            ipTLChainUnlinkAll(chain);
            for (int i = 0; i < count; i++)
                chains.push_back(ipTLGalleyGetFirstLine(galleys[i]));
            std::free(galleys);
            return 0;
        });
    } else if (op == "toggle") {
        float x = scriptNumber(w[2]), y = scriptNumber(w[3]);
        TLine* result = nullptr;
        edit("Link", [&](std::vector<TLine*>& chains) {
            // The box toggled out is laid out as a chain of its own too.
            const Galley* entry = ipPageGetGalleyAt(page(), x, y);
            result = ipTLChainToggleGalleyAt(chain, page(), x, y, nullptr);
            chains = {result, entry ? ipTLGalleyGetFirstLine(entry->group) : nullptr};
            return 0;
        });
        std::printf("chain %d\n", result ? static_cast<int>(ipTLGalleyGetId(ipTLGetFirst(result)->galley)) : 0);
    } else if (op == "push-overset") {
        int pushed = 0;
        edit("Push Overset", [&](std::vector<TLine*>& chains) {
            chains = {chain};
            return ipTLChainPushOverset(chain, &pushed);
        });
        std::printf("pushed %d\n", pushed);
    } else if (op == "clipped") {
        std::printf("clipped %d all-outside=%d\n", ipTLChainHasClippedText(chain) ? 1 : 0,
            ipTLChainAllOutsideClip(chain) ? 1 : 0);
    } else if (op == "remove-clips") {
        edit("Remove Clips", [&](std::vector<TLine*>&) { return ipTLChainRemoveClips(chain); });
    } else {
        ipTLGalleySetAllowClippedText(chain);
    }
    return true;
}

// Copying the selection (and writing the clipboard file) and pasting the copy
// or a clipboard file, kept in place or centred in a rectangle.
bool Session::copyLines(const std::vector<std::string>& w)
{
    const std::string& op = w[0];
    if (op == "copy") {
        if (w.size() > 2 || (w.size() == 2 && w[1] != "clipboard"))
            fail("copy takes [clipboard]");
        char path[512] = "";
        check(ipSelectCopy(sel_, page()->pageIndex, w.size() == 2 ? path : nullptr, 0));
        if (w.size() == 2)
            std::printf("clipboard %s\n", path);
        return true;
    }
    if (op != "paste")
        return false;
    std::string file;
    bool centred = false;
    OLKRect target {};
    for (size_t i = 1; i < w.size();) {
        if (w[i] == "file" && i + 1 < w.size()) {
            file = w[i + 1];
            i += 2;
        } else if (w[i] == "center" && i + 4 < w.size()) {
            centred = true;
            target.left = scriptNumber(w[i + 1]);
            target.bottom = scriptNumber(w[i + 2]);
            target.right = scriptNumber(w[i + 3]);
            target.top = scriptNumber(w[i + 4]);
            i += 5;
        } else {
            fail("paste takes [file <path>] [center <l> <b> <r> <t>]");
        }
    }
    int mode = centred ? IP_PASTE_CENTRE : IP_PASTE_KEEP;
    OLKRect pasted {};
    OLKRect source {};
    check(ipSelectPasteClipboard(sel_, page()->pageIndex, file.empty() ? nullptr : file.c_str(),
        centred ? &target : nullptr, &pasted, nullptr, &mode, &source));
    std::printf("pasted %s\n", normalisedBox(pasted).c_str());
    return true;
}

// Line endings:
//   arrows <start> <end>   styles -1 (keep) or 0-10 on every selected stroked
//                          path (group "change line arrows", a kind-26 step per
//                          path): "arrows <sa> <ea>" per selected line after it
//   arrows?                "arrows <sa> <ea>" of the selection (-1 where they differ)
bool Session::arrowLines(const std::vector<std::string>& w)
{
    const std::string& op = w[0];
    if (op == "arrows?") {
        cmdEditArgCount(w, 0);
        int sa = 0, ea = 0;
        check(ipSelectGetArrows(sel_, &sa, &ea, page()));
        std::printf("arrows %d %d\n", sa, ea);
        return true;
    }
    if (op != "arrows")
        return false;
    cmdEditArgCount(w, 2);
    long start = whole(w[1]), end = whole(w[2]);
    if (start < -1 || start > IP_ARROW_STYLE_MAX || end < -1 || end > IP_ARROW_STYLE_MAX)
        fail("arrow styles are -1 to 10");
    check(ipSelectSetArrows(sel_, page(), static_cast<int>(start), static_cast<int>(end)));
    int32_t n = 0;
    IPVis** leaves = ipSelectGetLeafArray(sel_, &n);
    for (int32_t i = 0; i < n; i++) {
        IPVis* v = leaves[i];
        if (v->kind != IP_VIS_PATH || ipVisIsArrowHead(v) || !ipPathGetArrowGroup(v))
            continue;
        int sa = 0, ea = 0;
        ipPathGetArrows(v, &sa, &ea);
        std::printf("arrows %d %d\n", sa, ea);
    }
    std::free(leaves);
    return true;
}
