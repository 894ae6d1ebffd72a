// Fuzz target: the readers of the font resource files. The first byte picks
// the reader, the rest is the file: 'd' the built-in fonts catalogue
// (fonts.dir), whose entries are then matched against a few names; 'e' the
// EC name table, whose pairs are then looked up both ways; 'u' a UniFont
// file, whose indexed glyphs and a few others are then drawn.
#include "fuzz_support.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/global.h"
#include "ipd.h"
#include "ipdiscfont.h"
#include "ipecnames.h"
#include "ipdoc.h"
#include "ipfont.h"
#include "ipglyph.h"
#include "ipsettings.h"
#include "ipunifont.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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
    } else if (data[0] == 'u') {
        // The reader takes a path: one file of the process, rewritten per input.
        struct TempFile {
            std::string path;
            TempFile()
            {
                char name[] = "/tmp/fuzz-unifont-XXXXXX";
                int fd = mkstemp(name);
                if (fd >= 0) {
                    close(fd);
                    path = name;
                }
            }
            ~TempFile()
            {
                if (!path.empty())
                    unlink(path.c_str());
            }
        };
        static TempFile file;
        const std::string& path = file.path;
        if (path.empty())
            return 0;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f)
            return 0;
        std::fwrite(body, 1, length, f);
        std::fclose(f);
        ipSetUnicodeMapDir(path.c_str());
        IPDoc* doc = ipDocCreateEmpty();
        if (doc && ipFontLoadUniFont(doc, nullptr)) {
            auto* uni = static_cast<IPUniFont*>(doc->uniFont);
            OLKChain* arena = olkChainCreate(4096);
            IPFontPath* glyphPath = arena ? ipFontPathCreate(doc, arena) : nullptr;
            for (int i = 0; glyphPath && i < uni->count + 3 && i < 64; i++) {
                ipFontPathReset(glyphPath);
                int code = i < uni->count ? static_cast<int>(uni->xrefs[i].code) : 31 + i - uni->count;
                ipUniFontGetCharPath(doc, glyphPath, code);
                olkClearError();
            }
            ipFontPathFree(glyphPath);
            olkChainFree(arena);
        }
        ipDocFree(doc);
    }
    olkClearError();
    return 0;
}
