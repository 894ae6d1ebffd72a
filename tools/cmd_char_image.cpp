// quarntool char-image <pdf> <page> <font object> <code> <out.png> [--size S]
//     [--password P]
// Draws one code of a font alone, as the font encoding dialog shows it and
// hands it to OCR: an 8-bit grey PNG of the character's ink at size S
// (default 100; one pixel a unit) inside a white border of 200 pixels. The
// page (0-based) is the one the font is drawn for. Prints
// "<width> <height>" of the PNG written.
#include "tools/commands.h"
#include "tools/toolsupport.h"

#include "global/core/diag.h"
#include "global/files/file.h"
#include "ipdoc.h"
#include "ippage.h"
#include "ipsettings.h"
#include "rip/rip.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const ToolCommand kCharImageCommand = {"char-image",
    "<pdf> <page> <font object> <code> <out.png> [--size S] [--password P]", cmdCharImage};

} // namespace

int cmdCharImage(int argc, char** argv)
{
    char* rest[8];
    int restCount = 0;
    long size = 100;
    // rest[0] is the command's name, as the argument reader expects.
    for (int i = 0; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--size") {
            if (i + 1 >= argc || !toolParseNumber(argv[++i], &size) || size < 1 || size > 2000)
                return toolUsage(kCharImageCommand);
        } else if (restCount < 8) {
            rest[restCount++] = argv[i];
        } else {
            return toolUsage(kCharImageCommand);
        }
    }
    const char* args[5] = {};
    const char* password = nullptr;
    long pageIndex = 0, number = 0, code = 0;
    if (!toolParsePdfArgs(restCount, rest, 5, args, &password) || !toolParseNumber(args[1], &pageIndex)
        || pageIndex < 0 || !toolParseNumber(args[2], &number) || number <= 0 || !toolParseNumber(args[3], &code)
        || code > 0xFFFF)
        return toolUsage(kCharImageCommand);
    const char* out = args[4];
    if (toolOutputClashes(out, {args[0]}))
        return 2;
    ripRegister();
    return toolWithPdf(args[0], password, [&](IPDoc* doc) -> int {
        ipSetDefaultResourceFolders();
        toolUseInstalledFonts();
        if (pageIndex >= doc->pageCount) {
            OLK_SET_ERROR(OLK_E_RANGE, "Page %ld out of range", pageIndex);
            return toolCodedError();
        }
        IPPage* page = ipDocLoadPage(doc, static_cast<int>(pageIndex));
        IPFont* font = page ? toolFontOfObject(doc, number) : nullptr;
        char* path = font ? ripGetCharacterImage(page, font, static_cast<float>(size), static_cast<int>(code), 0) : nullptr;
        if (!path)
            return toolCodedError();
        int rc = olkCopyFile(path, out, nullptr);
        std::free(path);
        if (rc)
            return toolCodedError();
        // The PNG's size from its header.
        FILE* f = std::fopen(out, "rb");
        unsigned char header[24] = {};
        bool ok = f && std::fread(header, 1, sizeof header, f) == sizeof header;
        if (f)
            std::fclose(f);
        if (!ok)
            return toolCodedError();
        auto be = [&](int at) {
            return (static_cast<unsigned long>(header[at]) << 24) | (header[at + 1] << 16) | (header[at + 2] << 8)
                | header[at + 3];
        };
        std::printf("%lu %lu\n", be(16), be(20));
        return 0;
    }, true);
}
