// Fuzz target: marked-up text (clipboard HTML made well-formed, translated
// segments) read into plain text and format runs. Whatever the tree, the runs
// must lie inside the text they describe.
#include "global/core/global.h"
#include "global/text/olkxml.h"
#include "iptlreplacexml.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static OLKGlobal* global = olkGlobalInit();
    (void)global;
    std::vector<char> bytes(data, data + size);
    bytes.push_back(0);
    ezxml_t root = ezxml_parse_str_flat(bytes.data(), size);
    if (!root)
        return 0;
    std::vector<TLFormatRun> runs;
    char* text = ipTLXmlToText(root, &runs);
    if (text) {
        // Characters of the text: every run's end must be one of them.
        size_t chars = 0;
        for (const char* p = text; *p; p++)
            chars += (static_cast<unsigned char>(*p) & 0xC0) != 0x80;
        for (const TLFormatRun& r : runs)
            if (r.start < 0 || r.end < r.start || static_cast<size_t>(r.end) >= chars)
                std::abort();
    }
    std::free(text);
    ezxml_free(root);
    return 0;
}
