// Fuzz target: opens a document from arbitrary bytes (written to a private
// temporary file, since documents read their file through file feeds) and
// loads every object the cross-reference lists, decoding each stream, then
// walks the page tree again. The thread's user password is "user", so the
// encrypted seeds open too.
#include "fuzz_support.h"

#include "global/core/diag.h"
#include "global/core/global.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfilters.h"
#include "ipfstream.h"
#include "ipobjarray.h"
#include "ippage.h"
#include "ipsettings.h"
#include "ipxref.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

int countPage(IPDoc*, IPObj*, void* data)
{
    ++*static_cast<int*>(data);
    return 0;
}

void loadEverything(IPDoc* doc)
{
    char buffer[4096];
    for (int i = 1; i < ipXRefGetCount(doc); i++) {
        uint32_t ref = ipXRefGetRef(doc, i);
        IPObj* value = ref ? ipDocResolveRef(doc, ref) : nullptr;
        if (value && value->type == IPOBJ_STREAM) {
            IPStream* stream = value->v.stream;
            if (ipStreamRewind(stream) == 0)
                while (ipStreamRead(stream, buffer, sizeof buffer) > 0) {
                }
            ipStreamCloseFiles(stream);
        }
        olkClearError();
    }
    int pages = 0;
    ipDocWalkPagesTree(doc, countPage, &pages);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = olkGlobalInit() != nullptr;
    if (!started || ipdInit() != 0)
        return 0;
    // Streams of fuzzed files decode to little; the limit is what keeps bombs short.
    ipSetDecodeLimit(int64_t(4) << 20);
    ipSetUserPassword("user", 4);
    std::string path = fuzzing::writeInput("input.pdf", data, size);
    if (IPDoc* doc = path.empty() ? nullptr : ipDocCreate(path.c_str())) {
        loadEverything(doc);
        ipDocFree(doc);
    }
    ipdTerm();
    olkClearError();
    return 0;
}
