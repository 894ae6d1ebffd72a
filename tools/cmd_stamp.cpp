// quarntool stamp <out.pdf|out-folder> <in.pdf>... --item <spec> [--item <spec>]...
//     [--bates-prefix <p>] [--bates-suffix <s>] [--digits <n>] [--start <n>] [--range <a>-<b>]
//     [--filter even|odd] [--page-start <n>] [--date-format <fmt>] [--font <name>] [--password P]
// <spec> is pos=<1-6>;text=<text>[;top=<m>][;left=<m>][;bottom=<m>][;right=<m>]
//     [;format=<page-number format>][;fill=<colour>]
// Stamps headers and footers ("[PAGENUM]", "[BATES]" and "[DATE]" become
// fields) on every page of every file and writes each into the output folder
// under its own name, or to the output file: "stamped=<files> next-bates=<n>".
// An output equal to an input replaces it safely. A file that fails is named
// on stderr and the others go on (exit 1); a cancel exits 3.
//
// quarntool update-fields <pdf> --out <out.pdf> [--range <a>-<b>]
// Refreshes the page-number fields of the pages from their own PageNumFormat
// and PageNumOffset: "updated=<n>".
#include "tools/commands.h"
#include "tools/findoptions.h"

#include "global/core/diag.h"
#include "global/core/olkerrors.h"
#include "global/text/istr.h"
#include "ipd/include/ipd.h"
#include "ipd/include/ipdoc.h"
#include "ipd/include/ipserialise.h"
#include "ipd/include/ipsettings.h"
#include "runway2/olkdoc.h"
#include "runway2/olkheaderfooter.h"
#include "runway2/runway.h"

#include <cstdio>
#include "tools/toolsupport.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

// Parses through a long and checks low and high before narrowing, so both bounds must fit an int;
// the largest one passed here is 2000000000. On failure *out keeps its old value.
bool wholeNumber(const std::string& text, long low, long high, int* out)
{
    long v = 0;
    if (!toolParseNumber(text.c_str(), &v) || v < low || v > high)
        return false;
    *out = static_cast<int>(v);
    return true;
}

// Accepts a number only if it uses up the whole text and lies strictly between -100000 and 100000.
// The range test is written as a negated "inside", so NaN, which fails both comparisons, is
// refused along with infinity.
bool realNumber(const std::string& text, float* out)
{
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end || !(v > -1e5 && v < 1e5))
        return false;
    *out = static_cast<float>(v);
    return true;
}

// "<a>-<b>", pages from 1, into 0-based first and last.
bool pageRange(const std::string& text, int* first, int* last)
{
    // The first dash splits the text, so "3-5" gives 2 and 4, while "3--5" leaves "-5" as the
    // second number and fails the lower bound of 1. A single page has to be written "3-3". Neither
    // output is touched until both numbers and their order have passed.
    size_t dash = text.find('-');
    if (dash == std::string::npos)
        return false;
    int a = 0, b = 0;
    if (!wholeNumber(text.substr(0, dash), 1, 1000000000, &a) || !wholeNumber(text.substr(dash + 1), 1, 1000000000, &b)
        || b < a)
        return false;
    *first = a - 1;
    *last = b - 1;
    return true;
}

// Fills an item from "key=value;…"; a value may not hold ';'.
bool parseItem(const std::string& spec, HeaderFooterItem* item, std::u16string* text, std::string* format,
    IPColour* fill)
{
    // Position and text are the two required keys. The others may be left out, and the item then
    // keeps the values it was constructed with. A repeated key overwrites the earlier one. After a
    // false return the item may be partly filled, so the caller must drop it.
    bool havePos = false, haveText = false;
    size_t at = 0;
    // Uses <= so that the last part, which has no ';' after it, ends the loop by pushing at past
    // the size. "pos=1;text=A" has 12 characters: the first part ends at 5, the next starts at 6
    // and ends at 12, and at becomes 13.
    while (at <= spec.size()) {
        size_t end = spec.find(';', at);
        if (end == std::string::npos)
            end = spec.size();
        std::string part = spec.substr(at, end - at);
        at = end + 1;
        // Skips the empty part left by a doubled or trailing ';'.
        if (part.empty())
            continue;
        // Only the first '=' separates, so a value may itself contain '='.
        size_t eq = part.find('=');
        if (eq == std::string::npos)
            return false;
        std::string key = part.substr(0, eq), value = part.substr(eq + 1);
        int n = 0;
        if (key == "pos") {
            if (!wholeNumber(value, 1, 6, &n))
                return false;
            item->position = static_cast<uint8_t>(n);
            havePos = true;
        } else if (key == "text") {
            IChar* units = utf8toistrAlloc(value.c_str());
            if (!units)
                return false;
            *text = reinterpret_cast<const char16_t*>(units);
            std::free(units);
            // An empty text counts as missing, even when an earlier text key had a value.
            haveText = !text->empty();
        } else if (key == "top" || key == "left" || key == "bottom" || key == "right") {
            float* slot = key == "top" ? &item->topMargin
                : key == "left"        ? &item->leftMargin
                : key == "bottom"      ? &item->bottomMargin
                                       : &item->rightMargin;
            if (!realNumber(value, slot))
                return false;
        } else if (key == "format") {
            *format = value;
        } else if (key == "fill") {
            if (!findColourParse(value, fill))
                return false;
            // The item holds a pointer to the caller's colour, not a copy, so that colour must
            // outlive the item. It is set only when a fill is given and parses.
            item->fillColour = fill;
        } else {
            return false;
        }
    }
    return havePos && haveText;
}

void copyUnits(const std::string& utf8, IChar* out, size_t capacity)
{
    utf8toistr(out, capacity, utf8.c_str());
}

} // namespace

// Works in three stages: read the options, turn the specs into items, then run the library over
// all the files in one call. Usage errors return during the first two, before ipdInit, so they
// need no teardown.
int cmdStamp(int argc, char** argv)
{
    const ToolCommand& command = *toolFindCommand("stamp");
    std::vector<const char*> positional;
    std::vector<std::string> specs;
    std::string prefix, suffix, dateFormat = "%x", font, password;
    // Without --range, first and last stay 0 and -1, the pair passed on for every page. A filter
    // of 0 means neither even nor odd was asked for.
    int digits = 0, start = 1, first = 0, last = -1, filter = 0, pageStart = 1;
    bool havePassword = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        bool hasValue = i + 1 < argc;
        // Refuses a long option that is the last argument, which lets the branches below read
        // argv[++i] without checking again. The value is taken as it stands, even if it starts
        // with "--".
        if (a.size() > 2 && a[0] == '-' && a[1] == '-' && !hasValue)
            return toolUsage(command);
        if (a == "--item")
            specs.push_back(argv[++i]);
        else if (a == "--bates-prefix")
            prefix = argv[++i];
        else if (a == "--bates-suffix")
            suffix = argv[++i];
        else if (a == "--digits") {
            if (!wholeNumber(argv[++i], 0, 40, &digits))
                return toolUsage(command);
        } else if (a == "--start") {
            if (!wholeNumber(argv[++i], 0, 2000000000, &start))
                return toolUsage(command);
        } else if (a == "--range") {
            if (!pageRange(argv[++i], &first, &last))
                return toolUsage(command);
        } else if (a == "--filter") {
            std::string v = argv[++i];
            if (v != "even" && v != "odd")
                return toolUsage(command);
            filter = v == "even" ? 1 : 2;
        } else if (a == "--page-start") {
            if (!wholeNumber(argv[++i], -1000000000, 1000000000, &pageStart))
                return toolUsage(command);
        } else if (a == "--date-format")
            dateFormat = argv[++i];
        else if (a == "--font")
            font = argv[++i];
        else if (a == "--password") {
            password = argv[++i];
            havePassword = true;
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-')
            return toolUsage(command);
        else
            positional.push_back(argv[i]);
    }
    // The first positional argument is the output and the rest are inputs, so two is the least
    // that works.
    if (positional.size() < 2 || specs.empty())
        return toolUsage(command);
    // Stable storage for what the items point at.
    std::deque<std::u16string> texts;
    // A deque does not move its elements when it grows at the end. In a vector, growth could move
    // a short string along with its characters and leave the items with dangling pointers.
    std::deque<std::string> formats;
    std::deque<IPColour> fills;
    // Sized once and never grown, so the reference to the first item taken below stays valid.
    std::vector<HeaderFooterItem> items(specs.size());
    for (size_t k = 0; k < specs.size(); k++) {
        texts.emplace_back();
        formats.emplace_back("%d");
        fills.emplace_back();
        if (!parseItem(specs[k], &items[k], &texts.back(), &formats.back(), &fills.back()))
            return toolUsage(command);
        // Taken only after parsing, because assigning the text can replace the buffer that c_str()
        // points to.
        items[k].text = reinterpret_cast<const IChar*>(texts.back().c_str());
    }
    // Settings that belong to the whole run, such as Bates numbering, page range, filter, date
    // format and font, are stored on the first item only.
    HeaderFooterItem& lead = items[0];
    // The run's page-number format: the first one an item gives, else "%d".
    lead.pageNumberFormat = formats[0].c_str();
    for (size_t k = 0; k < specs.size(); k++)
        if (specs[k].find("format=") != std::string::npos) {
            lead.pageNumberFormat = formats[k].c_str();
            break;
        }
    lead.batesDigits = digits;
    lead.batesNumber = start;
    copyUnits(prefix, lead.batesPrefix, 100);
    copyUnits(suffix, lead.batesSuffix, 100);
    lead.firstPage = first;
    lead.lastPage = last;
    lead.pageFilter = filter;
    lead.pageNumberStart = pageStart;
    // This pointer and the font name's refer to local strings, which must stay unchanged until the
    // run is over.
    lead.dateFormat = dateFormat.c_str();
    lead.fontName = font.empty() ? nullptr : font.c_str();
    if (ipdInit())
        return toolCodedError();
    if (havePassword)
        ipSetUserPassword(password.c_str(), static_cast<int>(password.size()));
    toolUseInstalledFonts();
    // Every exit after a successful ipdInit goes through here. In stop(toolCodedError()) the
    // argument is evaluated first, so the error is handled before the library is shut down.
    auto stop = [](int code) {
        ipdTerm();
        return code;
    };
    if (olkHeaderFooterCheckItems(items.data(), static_cast<int>(items.size())))
        return stop(toolCodedError());
    Runway* engine = runwayCreate(nullptr);
    if (!engine)
        return stop(toolCodedError());
    std::vector<OLKHeaderFooterFailure> failures;
    // Passes the inputs from the second positional argument on, with the first as the output.
    // Failures of single files are collected in the vector, apart from the return code.
    int rc = olkAddHeaderFooterToFiles(engine, items.data(), static_cast<int>(items.size()), positional.data() + 1,
        static_cast<int>(positional.size() - 1), positional[0], &failures);
    runwayFree(engine);
    // Tested before the failures, so a cancelled run exits with 3 even if some files had already
    // failed.
    if (rc == OLK_E_CANCEL)
        return stop(3);
    // An error with no file to blame is reported as a general one; otherwise the loop below names
    // each file.
    if (rc && failures.empty())
        return stop(toolCodedError());
    for (const auto& f : failures)
        std::fprintf(stderr, "quarntool: error %d: %s (%s)\n", f.code, f.message.c_str(), f.path.c_str());
    if (rc)
        return stop(1); // a file that does not open stops the run before any is written
    // With four positional arguments and one failure, 4 - 1 - 1 gives stamped=2. The next Bates
    // number is read from the first item after the run, through the same storage the library was
    // given.
    std::printf("stamped=%zu next-bates=%d\n", positional.size() - 1 - failures.size(), lead.batesNumber);
    return stop(failures.empty() ? 0 : 1);
}

int cmdUpdateFields(int argc, char** argv)
{
    const ToolCommand& command = *toolFindCommand("update-fields");
    const char* input = nullptr;
    const char* output = nullptr;
    int first = 0, last = -1;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        bool hasValue = i + 1 < argc;
        // An --out or --range without a value fails this test and falls through to the usage error
        // for options.
        if (a == "--out" && hasValue)
            output = argv[++i];
        else if (a == "--range" && hasValue) {
            if (!pageRange(argv[++i], &first, &last))
                return toolUsage(command);
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-')
            return toolUsage(command);
        else if (!input)
            input = argv[i];
        else
            return toolUsage(command);
    }
    if (!input || !output)
        return toolUsage(command);
    // Compares the output with the input before the PDF is opened, and ends with 2 on a clash.
    if (toolOutputClashes(output, {input}))
        return 2;
    toolUseInstalledFonts();
    return toolWithPdf(
        input, nullptr,
        [&](IPDoc* ipDoc) {
            Runway* engine = runwayCreate(nullptr);
            OLKDoc* doc = engine ? olkDocCreateFromIPDoc(engine, ipDoc, 0) : nullptr;
            int updated = 0;
            // The refresh works through a temporary OLKDoc built over ipDoc. Both it and the
            // engine are released before ipDoc is saved.
            int rc = doc ? olkHeaderFooterUpdateFields(doc, nullptr, 0, first, last, &updated)
                         : olkErrorOr(OLK_E_OUT_OF_MEMORY);
            olkDocFree(doc);
            runwayFree(engine);
            // Saves only when the refresh succeeded, so a failed one writes no output. The count
            // is printed only once the save has succeeded too.
            if (!rc && toolSaveEdited(output, ipDoc))
                rc = olkErrorOr(OLK_E_WRITE_FAILED);
            if (rc)
                return toolCodedError();
            std::printf("updated=%d\n", updated);
            return 0;
        },
        true);
}
