// quarntool font-preview <family> <dir> [--text <t>] [--size <s>]
//     [--width <w> --height <h>] [--outline] [--example]
// Renders the installed family's preview image into the folder (the file is
// named from the family, "-example" added with --example; a BMP file, with
// --example a PNG file, its extension the format's) unless it is there
// already: prints the file written, or "cached <file>". 400 x 100 pixels,
// size 20 and the pangram by default. --outline is accepted: the sample's
// text is never given an outline.
#include "tools/commands.h"
#include "tools/toolsupport.h"

#include "global/core/diag.h"
#include "global/core/olkerrors.h"
#include "global/text/istr.h"
#include "ipd/include/ipd.h"
#include "ipd/include/ipdoc.h"
#include "ipd/include/ipdocpages.h"
#include "ipd/include/ipsettings.h"
#include "rip/rip.h"
#include "runway2/olkdoc.h"
#include "runway2/olkfontpreview.h"
#include "runway2/runway.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int cmdFontPreview(int argc, char** argv)
{
    const ToolCommand& command = *toolFindCommand("font-preview");
    const char* family = nullptr;
    const char* folder = nullptr;
    std::u16string text;
    bool haveText = false, example = false;
    long size = 20, width = 400, height = 100;
    bool haveWidth = false, haveHeight = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        bool more = i + 1 < argc;
        if (a == "--text" && more) {
            IChar* units = utf8toistrAlloc(argv[++i]);
            if (!units)
                return toolUsage(command);
            text = reinterpret_cast<const char16_t*>(units);
            std::free(units);
            haveText = true;
        } else if (a == "--size" && more) {
            if (!toolParseNumber(argv[++i], &size) || size < 1 || size > 1000)
                return toolUsage(command);
        } else if (a == "--width" && more) {
            if (!toolParseNumber(argv[++i], &width) || width < 1 || width > 10000)
                return toolUsage(command);
            haveWidth = true;
        } else if (a == "--height" && more) {
            if (!toolParseNumber(argv[++i], &height) || height < 1 || height > 10000)
                return toolUsage(command);
            haveHeight = true;
        } else if (a == "--outline") {
        } else if (a == "--example") {
            example = true;
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            return toolUsage(command);
        } else if (!family) {
            family = argv[i];
        } else if (!folder) {
            folder = argv[i];
        } else {
            return toolUsage(command);
        }
    }
    if (!family || !folder || haveWidth != haveHeight)
        return toolUsage(command);
    if (ipdInit())
        return toolCodedError();
    ripRegister();
    toolUseInstalledFonts();
    auto stop = [](int code) {
        ipdTerm();
        return code;
    };
    IPDoc* ipDoc = ipDocCreateEmpty();
    if (!ipDoc || ipDocInsertBlankPage(ipDoc, 0, 0, 0, static_cast<float>(width), static_cast<float>(height)))
        return stop(toolCodedError());
    Runway* engine = runwayCreate(nullptr);
    OLKDoc* doc = engine ? olkDocCreateFromIPDoc(engine, ipDoc, 0) : nullptr;
    if (!doc) {
        runwayFree(engine);
        return stop(toolCodedError());
    }
    OLKFontPreviewRequest request;
    request.doc = doc;
    request.faceName = family;
    request.width = static_cast<int>(width);
    request.height = static_cast<int>(height);
    request.output = folder;
    request.sampleText = haveText ? reinterpret_cast<const IChar*>(text.c_str()) : nullptr;
    request.example = example ? 1 : 0;
    request.centred = 1;
    request.fontSize = static_cast<float>(size);
    int rc = olkFontPreviewRun(&request);
    olkDocFree(doc);
    ipDocFree(ipDoc);
    runwayFree(engine);
    if (rc)
        return stop(toolCodedError());
    std::printf(request.cached ? "cached %s\n" : "%s\n", request.written.c_str());
    return stop(0);
}
