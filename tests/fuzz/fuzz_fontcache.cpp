// Fuzz target: the font cache reader. The input is a cache file checked
// against a fixed set of font file paths; an input whose first line is "@"
// gets that line replaced by the paths' true hash and count, so the fuzzer
// reaches the entries. Whatever the reader accepts is walked.
#include "fuzz_support.h"

#include "global/core/diag.h"
#include "global/core/global.h"
#include "ipd.h"
#include "ipfontlist.h"

#include <cinttypes>
#include <cstring>
#include <string>

namespace {

const char* const kPaths[] = {"/fonts/a.ttf", "/fonts/b.otf", "/fonts/c.ttc", "/fonts/sub/D.OTC"};
const int kPathCount = 4;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = olkGlobalInit() != nullptr && ipdInit() == 0;
    if (!started)
        return 0;
    std::string input(reinterpret_cast<const char*>(data), size);
    if (input.compare(0, 2, "@\n") == 0) {
        char head[64];
        std::snprintf(
            head, sizeof head, "%" PRId32 "\n%d\n", createFontCacheHash(kPaths, kPathCount), kPathCount);
        input = head + input.substr(2);
    }
    std::string path = fuzzing::writeInput("fontcache", input.data(), input.size());
    if (path.empty())
        return 0;
    int count = 0;
    IPFontListEntry* list = ipFontListLoadFromCache(nullptr, path.c_str(), kPaths, kPathCount, &count);
    for (int i = 0; i < count; i++) {
        std::free(ipFontListGetFamilyName(list, i));
        ipFontListGetSubFamilyName(list, i, nullptr);
        ipFontNameGetStyle(list[i].name, nullptr);
    }
    if (list)
        ipFontListSort(list, count);
    ipFontListFree(list, count);
    olkClearError();
    return 0;
}
