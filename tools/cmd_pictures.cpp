// quarntool pictures <pdf> <page> <dir> [--style <style.cfg>] [--features F] [--password P]
//
// Writes every picture of the analysed page (0-based) into <dir> (made when
// missing) as picture<order>.<ext>, in page order, with the style's picture
// style (without one: PNG at the image's own size), one line per file:
//   <order> <file> <w>x<h> dpi=<d>
// A render area that the document does not render (no Illustrations and no
// image box) writes no file and no line. --features sets the document's
// feature word as the analysing commands take it (a hexadecimal word or a
// list of names). A picture that fails is reported
// on stderr as "quarntool: error <code>: <message>" and the others are still
// written; the command then exits 1. Bad usage exits 2.
#include "tools/commands.h"
#include "tools/toolsupport.h"

#include "global/core/diag.h"
#include "global/files/prefs.h"
#include "global/maps/olkoutputmap.h"
#include "ipsettings.h"
#include "rip/rip.h"
#include "runway2/ditem.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/olkpic.h"
#include "runway2/runway.h"
#include "runway2/style.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

int writePagePictures(OLKDoc* doc, long index, const Prefs* prefs, const std::string& dir)
{
    if (index >= static_cast<long>(doc->pageCount)) {
        OLK_SET_ERROR(
            OLK_E_RANGE, "Page %ld out of range (the document has %u pages)", index, doc->pageCount);
        return toolAnalysisError(OLK_E_RANGE);
    }
    // Render areas draw text of fonts the page names but does not hold.
    ipSetDefaultResourceFolders();
    ipRegisterSystemFontEnumerator(ipFontconfigEnumerator);
    ipSetSystemFontEnumerator();
    olkClearError();
    OLKPage* page = olkDocGetPage(doc, static_cast<int>(index));
    if (!page)
        return toolAnalysisError(olkErrorOr(OLK_E_NO_SUCH_OBJECT));
    OLKStyle* style = nullptr;
    OutputMap* map = nullptr;
    PicStyle* picStyle = nullptr;
    int rc = 0;
    if (prefs) {
        rc = toolMakeStyle(doc->engine, prefs, &style, &map);
    } else if (!(style = olkStyleCreate(doc->engine))) {
        rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    if (!rc && !style->picStyle) {
        picStyle = olkPicStyleCreate();
        if (!picStyle) {
            rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
        } else {
            olkPicStyleSetFlags(picStyle, PIC_PNG);
            olkStyleSetPicStyle(style, picStyle);
        }
    }
    if (!rc) {
        olkClearError();
        rc = olkPageEnsureAnalysed(page);
    }
    int exitCode = rc ? toolAnalysisError(rc) : 0;
    std::vector<PictureInfo*> pictures;
    for (PictureInfo* p = rc ? nullptr : page->pictures; p; p = p->nextPicture)
        pictures.push_back(p);
    const char* format = rc ? "" : olkPicStyleFormatName(style->picStyle);
    std::string extension = std::strcmp(format, "jpeg") == 0 ? "jpg"
        : std::strcmp(format, "tiff") == 0                   ? "tif"
                                                             : format;
    std::stable_sort(pictures.begin(), pictures.end(),
        [](const PictureInfo* a, const PictureInfo* b) { return a->order < b->order; });
    for (PictureInfo* picture : pictures) {
        std::string file = dir + "/picture" + std::to_string(picture->order) + "." + extension;
        int width = 0, height = 0, dpi = 72;
        olkPicGetOutputSize(style->picStyle, picture, &width, &height, &dpi);
        olkClearError();
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        if (int failed = olkPicWrite(picture, style, file.c_str())) {
            exitCode = toolAnalysisError(failed);
            continue;
        }
        if (std::filesystem::exists(file, ignored))
            std::printf("%d %s %dx%d dpi=%d\n", picture->order, file.c_str(), width, height, dpi);
    }
    if (doc->engine)
        runwaySetCurrentStyle(doc->engine, nullptr);
    olkStyleFree(style);
    olkPicStyleFree(picStyle);
    olkOutputMapFree(map);
    olkPageFree(page);
    return exitCode;
}

} // namespace

int cmdPictures(int argc, char** argv)
{
    static const ToolCommand self
        = {"pictures", "<pdf> <page> <dir> [--style <style.cfg>] [--features F] [--password P]", cmdPictures};
    const char* words[3] = {nullptr, nullptr, nullptr};
    int wordCount = 0;
    const char* password = nullptr;
    const char* stylePath = nullptr;
    uint32_t features = 0;
    bool featuresGiven = false;
    for (int i = 1; i < argc; i++) {
        const char* word = argv[i];
        if (std::strcmp(word, "--features") == 0) {
            features = olkDocDefaultFeatures();
            if (featuresGiven || i + 1 >= argc || !toolParseFeatures(argv[++i], &features))
                return toolUsage(self);
            featuresGiven = true;
        } else if (std::strcmp(word, "--style") == 0 || std::strcmp(word, "--password") == 0) {
            const char** value = word[2] == 's' ? &stylePath : &password;
            if (*value || i + 1 >= argc || !*argv[i + 1])
                return toolUsage(self);
            *value = argv[++i];
        } else if (std::strncmp(word, "--", 2) == 0 || wordCount == 3) {
            return toolUsage(self);
        } else {
            words[wordCount++] = word;
        }
    }
    long index = -1;
    if (wordCount != 3 || !toolParseNumber(words[1], &index) || index < 0 || index > 0x7FFFFFFFL
        || !*words[2])
        return toolUsage(self);
    std::string dir = words[2];
    // The file names are output templates: a folder with brackets would be
    // read as macros.
    if (dir.find_first_of("[]") != std::string::npos) {
        std::fprintf(stderr, "quarntool: the folder name may not hold '[' or ']'\n");
        return toolUsage(self);
    }
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    std::error_code failure;
    std::filesystem::create_directories(dir, failure);
    if (failure || !std::filesystem::is_directory(dir, failure)) {
        std::fprintf(
            stderr, "quarntool: error %d: Cannot make the folder '%s'\n", OLK_E_CREATE_FAILED, dir.c_str());
        return 1;
    }
    Prefs* prefs = nullptr;
    if (stylePath && !(prefs = toolLoadPrefs(stylePath)))
        return toolAnalysisError(olkErrorOr(OLK_E_OPEN_FAILED));
    ripRegister();
    int status = toolWithAnalysisDoc(
        words[0], password, featuresGiven ? &features : nullptr, false,
        [&](OLKDoc* doc) {
            olkDocSetPath(doc, words[0]);
            return writePagePictures(doc, index, prefs, dir);
        },
        [](int code) { return toolAnalysisError(code); });
    olkPrefsFree(prefs);
    return status;
}
