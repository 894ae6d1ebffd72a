// Fuzz target: the save round trip. The input is opened as a PDF (from a
// private temporary file, with "user" as the thread's password so encrypted
// seeds open), saved as a complete new file to another temporary file, and the
// saved file is opened again and its pages walked.
#include "fuzz_support.h"

#include "global/core/diag.h"
#include "global/core/global.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ippage.h"
#include "ipserialise.h"
#include "ipsettings.h"

namespace {

int countPage(IPDoc*, IPObj*, void* data)
{
    ++*static_cast<int*>(data);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = olkGlobalInit() != nullptr;
    if (!started || ipdInit() != 0)
        return 0;
    // Streams of fuzzed files decode to little; the limit keeps bombs short.
    ipSetDecodeLimit(int64_t(4) << 20);
    ipSetUserPassword("user", 4);
    std::string input = fuzzing::writeInput("input.pdf", data, size);
    std::string saved = fuzzing::workFile("saved.pdf");
    if (IPDoc* doc = input.empty() ? nullptr : ipDocCreate(input.c_str())) {
        int rc = ipDocSerialise(saved.c_str(), doc, 0, 0, 0, 0, nullptr, 0);
        ipDocFree(doc);
        olkClearError();
        if (rc == 0) {
            if (IPDoc* again = ipDocCreate(saved.c_str())) {
                int pages = 0;
                ipDocWalkPagesTree(again, countPage, &pages);
                ipDocFree(again);
            }
        }
    }
    std::remove(saved.c_str());
    ipdTerm();
    olkClearError();
    return 0;
}
