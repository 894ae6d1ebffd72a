// Fuzz target: calculator (type 4) functions. The input is the program text
// of a function of two inputs and three outputs, in a document made in
// memory; the function is read and evaluated at a few inputs, inside and
// outside its domain, and on the cached path again.
#include "global/core/diag.h"
#include "global/core/global.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfilefeed.h"
#include "ipfstream.h"
#include "ipfunction.h"
#include "ipmemfeed.h"
#include "ipnametree.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace {

IPArray* numbers(IPDoc* doc, std::initializer_list<float> values)
{
    IPArray* array = ipArrayCreateInArena(doc, 0, doc->arena);
    for (float v : values) {
        IPObj item;
        ipArrayAppend(array, ipObjSetReal(v, &item));
    }
    return array;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = olkGlobalInit() != nullptr;
    if (!started || ipdInit() != 0)
        return 0;
    if (IPDoc* doc = ipDocCreateEmpty()) {
        IPDict* dict = ipDictCreate(doc);
        IPObj v;
        ipDictPut(dict, ipNameIntern("FunctionType"), ipObjSetInt(4, &v));
        ipDictPut(dict, ipNameIntern("Domain"), ipObjSetArray(numbers(doc, {-1, 1, 0, 100}), &v));
        ipDictPut(dict, ipNameIntern("Range"), ipObjSetArray(numbers(doc, {0, 1, -1e6f, 1e6f, 0, 1}), &v));
        IPStream* stream = ipStreamCreate(doc, doc->arena);
        IPFeed* feed = ipMemFeedCreateBytes(data, size);
        if (stream && feed) {
            ipStreamSetDict(stream, dict);
            ipStreamSetFeed(stream, feed);
            IPFunction function;
            if (ipFunctionRead(ipDocGetParseContext(doc), stream, dict, doc->arena, &function) == 0) {
                const float inputs[][2] = {{0, 0}, {0.5f, 50}, {-3, 1e9f}, {1, -1}, {0.25f, 7}, {0.5f, 50}};
                for (const auto& in : inputs) {
                    float out[4] = {};
                    ipFunctionEval(nullptr, &function, in, out, 2, 3);
                    ipFunctionEval(nullptr, &function, in, out, 1, 1);
                    olkClearError();
                }
            }
        }
        if (feed)
            ipFeedClose(feed);
        ipDocFree(doc);
    }
    ipdTerm();
    olkClearError();
    return 0;
}
