// quarntool replace <pdf> <pattern> <replacement> --out <out.pdf> [find options]
//     [--reflow text|line|para] [--redact] [--missing-format <fmt>] [--links] [--password P]
// Replaces every match (text reflowed by paragraph unless --reflow says
// otherwise; or, with --links, the pattern in every link address;
// with --redact marks the pattern for redaction, which the save carries out)
// and saves to --out: "replaced=<n> overflow=<0|1>". The input is never
// changed and a failure saves nothing. A replacement the text's font cannot
// show fails with 50 unless --missing-format writes the missing units (one
// conversion of %d %i %u %x %X %o %c; any other format fails with 19).
#include "commands.h"
#include "findoptions.h"

#include "global/core/diag.h"
#include "global/core/olkerrors.h"
#include "global/text/istr.h"
#include "ipd/include/ipdoc.h"
#include "ipd/include/ipserialise.h"
#include "ipd/include/iptlreplace.h"
#include "runway2/olkdoc.h"
#include "runway2/olkeditfind.h"
#include "runway2/olkreplace.h"
#include "runway2/runway.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// With a missing-character format the tool always writes the missing units;
// a replacement that outgrows its line under --reflow line is kept, as it is
// without a format.
int writeMissing(int kind, TLSelection*, IPFont*, void*)
{
    return kind == 1 ? 1 : 0;
}

} // namespace

int cmdReplace(int argc, char** argv)
{
    FindOptions o;
    const char* input = nullptr;
    const char* output = nullptr;
    const char* password = nullptr;
    const char* missingFormat = nullptr;
    std::string replacement;
    int positional = 0;
    bool redact = false, links = false;
    // Each changed paragraph is laid out again unless asked otherwise.
    int reflow = IP_REPLACE_PARA;
    for (int i = 1; i < argc; i++) {
        int taken = findOptionParse(o, argc, argv, &i);
        if (taken < 0)
            return toolUsage(*toolFindCommand("replace"));
        if (taken)
            continue;
        std::string a = argv[i];
        bool hasValue = i + 1 < argc;
        if (a == "--out" && hasValue)
            output = argv[++i];
        else if (a == "--password" && hasValue)
            password = argv[++i];
        else if (a == "--missing-format" && hasValue)
            missingFormat = argv[++i];
        else if (a == "--reflow" && hasValue) {
            std::string mode = argv[++i];
            if (mode == "text")
                reflow = IP_REPLACE_TEXT;
            else if (mode == "line")
                reflow = IP_REPLACE_LINE;
            else if (mode == "para")
                reflow = IP_REPLACE_PARA;
            else
                return toolUsage(*toolFindCommand("replace"));
        } else if (a == "--redact")
            redact = true;
        else if (a == "--links")
            links = true;
        else if (a.size() > 1 && a[0] == '-' && a[1] == '-')
            return toolUsage(*toolFindCommand("replace"));
        else if (positional == 0) {
            input = argv[i];
            positional++;
        } else if (positional == 1) {
            o.pattern = a;
            positional++;
        } else if (positional == 2) {
            replacement = a;
            positional++;
        } else
            return toolUsage(*toolFindCommand("replace"));
    }
    if (positional != 3 || !output || o.pattern.empty() || o.pattern == "-")
        return toolUsage(*toolFindCommand("replace"));
    if (toolOutputClashes(output, {input}))
        return 2;
    return toolWithPdf(
        input, password,
        [&](IPDoc* ipDoc) {
            Runway* engine = runwayCreate(nullptr);
            OLKDoc* doc = engine ? olkDocCreateFromIPDoc(engine, ipDoc, 0) : nullptr;
            OLKFind* find = doc ? findOptionsMake(o, doc) : nullptr;
            IPReplaceInfo* request = find ? ipReplaceInfoCreate() : nullptr;
            IChar* text = utf8toistrAlloc(replacement.c_str());
            int rc = 0, count = 0;
            if (!request || !text) {
                rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
            } else {
                request->text = text;
                request->reflowMode = reflow == IP_REPLACE_LINE ? IP_REPLACE_LINE : IP_REPLACE_TEXT;
                olkReplaceSetRequestedMode(request, reflow);
                olkReplaceSetRedact(request, redact);
                if (missingFormat) {
                    olkReplaceSetMissingFormat(request, missingFormat);
                    request->problemCallback = reinterpret_cast<void*>(&writeMissing);
                }
                if (links) {
                    int changed = 0, total = 0;
                    rc = olkReplaceLinks(find, request, &changed, &total);
                    count = changed;
                } else {
                    rc = olkReplaceAll(find, request);
                    count = find->matchCount;
                }
            }
            if (!rc && ipDocSerialise(output, ipDoc, 0, 0, 0, 0, nullptr, 0))
                rc = olkErrorOr(OLK_E_WRITE_FAILED);
            int overflow = request ? olkReplaceGetOverflow(request) : 0;
            if (!rc)
                std::printf("replaced=%d overflow=%d\n", count, overflow);
            else if (!olkGetError())
                OLK_SET_ERROR(rc, "%s", ipGStr(rc == OLK_E_MISSING_CHARS
                        ? "Some of the characters are unavailable in the target font"
                        : "Replace failed"));
            if (rc && rc == OLK_E_MISSING_CHARS)
                std::fprintf(stderr, "replaced=%d\n", count > 0 ? count - 1 : 0);
            int exit = rc ? toolCodedError() : 0;
            std::free(text);
            if (request)
                request->text = nullptr;
            ipReplaceInfoFree(request);
            olkFindFree(find);
            olkDocFree(doc);
            runwayFree(engine);
            return exit;
        },
        true);
}
