// Fuzz target: the readers of the font resource files. The first byte picks
// the reader, the rest is the file: 'd' the built-in fonts catalogue
// (fonts.dir), whose entries are then matched against a few names; 'e' the
// EC name table, whose pairs are then looked up both ways.
#include "fuzz_support.h"

#include "global/core/diag.h"
#include "global/core/global.h"
#include "ipd.h"
#include "ipdiscfont.h"
#include "ipecnames.h"
#include "ipfont.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = olkGlobalInit() != nullptr && ipdInit() == 0;
    if (!started || size < 1)
        return 0;
    const char* body = reinterpret_cast<const char*>(data + 1);
    size_t length = size - 1;
    if (data[0] == 'd') {
        std::vector<char> bytes(body, body + length);
        FILE* f = fmemopen(bytes.empty() ? nullptr : bytes.data(), bytes.size(), "r");
        if (!f)
            return 0;
        IPBuiltInFontList list {};
        if (ipReadBuiltInFonts(f, &list) == 0) {
            for (const char* name : {"helvetica-boldoblique", "times-roman", "courier", "symbol", "", "abcde"}) {
                ipBuiltInFontMatch(&list, name, 0);
                ipBuiltInFontMatch(&list, name, IP_FONT_STANDARD_METRICS);
                ipBuiltInFontMatchFallback(&list, name, IP_FONT_TYPE1);
            }
            for (int i = 0; i < list.count; i++)
                ipBuiltInFontStdName(&list.entries[i]);
        }
        std::fclose(f);
        ipBuiltInFontListClear(&list);
    } else if (data[0] == 'e') {
        char* text = static_cast<char*>(std::malloc(length + 1));
        if (!text)
            return 0;
        std::memcpy(text, body, length);
        text[length] = 0;
        IPECName* table = nullptr;
        if (ipParseECNames(text, &table) == 0 && table) {
            for (IPECName* e = table; e->key; ++e) {
                if (std::strlen(e->key) > length || std::strlen(e->value) > length)
                    std::abort();
            }
        }
        std::free(table);
        std::free(text);
    }
    olkClearError();
    return 0;
}
