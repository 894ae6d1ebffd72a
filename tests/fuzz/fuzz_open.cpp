// Fuzz target: opens a document from arbitrary bytes (written to a private
// temporary file, since documents read their file through file feeds) and
// loads every object the cross-reference lists, decoding each stream, then
// walks the page tree again. The thread's user password is "user", so the
// encrypted seeds open too.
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
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

// A private folder for the input file, made once per process and removed at exit.
char g_folder[64];
char g_input[96];

void removeWork()
{
    std::remove(g_input);
    rmdir(g_folder);
}

const char* inputPath()
{
    if (!g_folder[0]) {
        std::snprintf(g_folder, sizeof g_folder, "/tmp/quarn-fuzz-open-XXXXXX");
        if (!mkdtemp(g_folder)) {
            g_folder[0] = 0;
            return nullptr;
        }
        std::snprintf(g_input, sizeof g_input, "%s/input.pdf", g_folder);
        std::atexit(removeWork);
    }
    return g_input;
}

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
    const char* path = inputPath();
    if (!started || !path || ipdInit() != 0)
        return 0;
    // Streams of fuzzed files decode to little; the limit is what keeps bombs short.
    ipSetDecodeLimit(int64_t(4) << 20);
    ipSetUserPassword("user", 4);
    if (FILE* file = std::fopen(path, "wb")) {
        bool written = std::fwrite(data, 1, size, file) == size;
        written = std::fclose(file) == 0 && written;
        if (written) {
            if (IPDoc* doc = ipDocCreate(path)) {
                loadEverything(doc);
                ipDocFree(doc);
            }
        }
    }
    ipdTerm();
    olkClearError();
    return 0;
}
