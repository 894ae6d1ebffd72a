// quarntool decode <file> <FilterName>[,<FilterName>...] [<DecodeParms>]: the
// whole file is read through the decoding feeds of the filters (the first name
// is applied first, as in a stream's Filter array) and the decoded bytes go to
// stdout. The decode parameters are PDF syntax: one dictionary (given to every
// filter) or an array with an entry per filter. A failure prints the library's
// message with exit code 1.
#include "tools/commands.h"

#include "global/core/diag.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfilters.h"
#include "ipfobject.h"
#include "ipfstream.h"
#include "ipmemfeed.h"
#include "ipparsecontext.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> splitNames(const char* list)
{
    std::vector<std::string> names;
    std::string current;
    for (const char* p = list;; ++p) {
        if (*p == ',' || *p == 0) {
            size_t first = current.find_first_not_of(" /");
            if (first != std::string::npos)
                names.push_back(current.substr(first));
            current.clear();
            if (*p == 0)
                break;
        } else {
            current.push_back(*p);
        }
    }
    return names;
}

// Reads one value of PDF syntax from text through the object interpreter.
int parseValue(IPDoc* doc, const char* text, IPObj* out)
{
    IPFeed* feed = ipMemFeedCreateBytes(text, std::strlen(text));
    if (!feed)
        return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "decode parameters");
    IPStream* stream = ipStreamCreate(doc, nullptr);
    if (!stream) {
        ipFeedClose(feed);
        return olkGetError();
    }
    ipStreamSetFeed(stream, feed);
    IPParseContext* ctx = ipDocGetParseContext(doc);
    int rc = ipFeedReset(feed);
    if (!rc)
        rc = ipParseStream(ctx, stream, 0);
    if (!rc) {
        IPObj* top = ipParseContextCount(ctx) == 1 ? ipParseContextPop(ctx) : nullptr;
        if (top)
            *out = *top;
        else
            rc = OLK_SET_ERROR(OLK_E_SYNTAX, "Decode parameters must be one dictionary or array");
    }
    ipStreamCloseFeed(stream);
    ipStreamFree(stream);
    return rc;
}

// The parameters of filter index i: a dictionary serves every filter, an array
// gives each its own entry (anything but a dictionary meaning none).
IPDict* parmsFor(const IPObj& parms, int i)
{
    if (parms.type == IPOBJ_DICT)
        return parms.v.dict;
    if (parms.type != IPOBJ_ARRAY || i >= ipArrayGetCount(parms.v.array))
        return nullptr;
    IPObj* item = ipArrayGet(parms.v.array, i);
    return item && item->type == IPOBJ_DICT ? item->v.dict : nullptr;
}

void closeChain(IPFeed* top)
{
    while (top) {
        IPFeed* below = top->source;
        ipFeedClose(top);
        top = below;
    }
}

int decode(const char* path, const char* filters, const char* parmsText)
{
    IPDoc* doc = ipDocCreateEmpty();
    if (!doc)
        return toolLibraryError();
    IPObj parms;
    ipObjSetNull(&parms);
    if (parmsText && parseValue(doc, parmsText, &parms)) {
        ipDocFree(doc);
        return toolLibraryError();
    }
    if (parms.type != IPOBJ_NULL && parms.type != IPOBJ_DICT && parms.type != IPOBJ_ARRAY) {
        OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Decode parameters must be one dictionary or array");
        ipDocFree(doc);
        return toolLibraryError();
    }
    IPFeed* top = ipFileFeedCreate(path, 0, -1);
    if (!top) {
        ipDocFree(doc);
        return toolLibraryError();
    }
    int64_t length = top->lengthLimit;
    std::vector<std::string> names = splitNames(filters);
    for (size_t i = 0; i < names.size(); ++i) {
        IPFeed* next = ipFeedAddFilter(top, names[i].c_str(), parmsFor(parms, static_cast<int>(i)), length);
        if (!next) {
            closeChain(top);
            ipDocFree(doc);
            return toolLibraryError();
        }
        top = next;
    }
    olkClearError();
    int rc = ipFeedReset(top);
    if (!rc) {
        std::vector<char> buffer(65536);
        for (int n; (n = ipFeedRead(top, buffer.data(), static_cast<int>(buffer.size()))) > 0;) {
            if (std::fwrite(buffer.data(), 1, static_cast<size_t>(n), stdout) != static_cast<size_t>(n)) {
                rc = OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Cannot write the decoded data");
                break;
            }
        }
        if (!rc)
            rc = olkGetError();
    }
    closeChain(top);
    ipDocFree(doc);
    if (std::fflush(stdout) != 0 && !rc)
        rc = OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Cannot write the decoded data");
    return rc ? toolLibraryError() : 0;
}

} // namespace

int cmdDecode(int argc, char** argv)
{
    static const ToolCommand self
        = {"decode", "<file> <FilterName>[,<FilterName>...] [<DecodeParms>]", cmdDecode};
    if (argc != 3 && argc != 4)
        return toolUsage(self);
    if (ipdInit()) {
        toolLibraryError();
        return 1;
    }
    int rc = decode(argv[1], argv[2], argc == 4 ? argv[3] : nullptr);
    ipdTerm();
    return rc;
}
