// Font preview images: the file a face's preview goes to, the sample set on
// the preview page, and the smoothed render of that page into the file.
#include "runway2/olkfontpreview.h"

#include "global/core/diag.h"
#include "global/core/olkerrors.h"
#include "global/files/file.h"
#include "ipd/include/ipbatesnumbering.h"
#include "ipd/include/ipdoc.h"
#include "ipd/include/ipfont.h"
#include "ipd/include/ipfontunicode.h"
#include "ipd/include/ippage.h"
#include "ipd/include/iptlgalley.h"
#include "ipd/include/iptline.h"
#include "ipd/include/iptlreflow.h"
#include "ipd/include/iptlreplace.h"
#include "ipd/include/iptlstyle.h"
#include "runway2/olkdoc.h"
#include "runway2/olkeditbridge.h"
#include "runway2/olkpage.h"
#include "runway2/olkpic.h"
#include "runway2/renderarea.h"
#include "runway2/style.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// Turns a request for a typeface into a picture on disk. olkFontPreviewRun settles which font
// entry is meant, and olkFontPreviewRender works out the path, fits page 0 of the request's
// document to the picture's size, has olkPageAddSampleText set the words and renders the page. The
// path comes first because a file already there ends the work before the document is touched. The
// request carries both the input and the results, and failures come back as non-zero codes.
const char16_t* const kPangram = u"THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG the quick brown fox jumps over the "
                                 u"lazy dog 123 456 7890";

// Codes up to the space, and 0x2000 to 0x2010 with both ends included, are mostly controls, spaces
// and zero-width marks that would waste places in a six-character sample.
bool skippedCode(int code)
{
    return code <= 32 || (code >= 0x2000 && code <= 0x2010);
}

// The Unicode values the face maps, in order (the Basic Multilingual Plane).
std::vector<int> fontCodes(IPFont* font)
{
    std::vector<int> codes;
    // Counting upwards gives an ascending list, so an index into it is a rank among the mapped
    // codes and not a code itself.
    for (int u = 0; u < 0x10000; u++)
        if (ipFontMapUnicode(font, u, 0) >= 0)
            codes.push_back(u);
    // Misses are expected while probing, so an error left by one must not be taken for the failure
    // of a later step.
    olkClearError();
    return codes;
}

// The text's extent: the union of the boxes of the chain's lines that show
// something (a trailing empty line would pull the centre down).
bool chainBounds(TLine* chain, OLKRect* out)
{
    // Stays false when no line shows anything; out is then left unset, so the caller must test the
    // result before reading it.
    bool any = false;
    for (TLine* line = ipTLGetFirst(chain); line; line = line->next) {
        if (ipTLIsBlank(line))
            continue;
        ipTLComputeBBox(line);
        const OLKRect& b = line->bbox;
        if (!any)
            *out = b;
        else {
            out->left = std::min(out->left, b.left);
            out->right = std::max(out->right, b.right);
            out->bottom = std::min(out->bottom, b.bottom);
            out->top = std::max(out->top, b.top);
        }
        any = true;
    }
    return any;
}

// Opposite edges shift by the same amount, so the galley keeps its width and height; positive dx
// goes right and positive dy goes up.
int moveGalley(TLine* chain, float dx, float dy)
{
    OLKRect box;
    ipTLGalleyGetRect(chain->galley, &box);
    box.left += dx;
    box.right += dx;
    box.bottom += dy;
    box.top += dy;
    return ipTLGalleySetBox(chain->galley, &box);
}

} // namespace

// Searches from a point inside the list to its end, then wraps to the part before that point. An
// empty result means that no code was usable.
std::u16string olkFontGlyphSample(const std::vector<int>& codes, const std::function<bool(int)>& canShow)
{
    const size_t want = 6;
    // A list of 200 codes starts at index 63, one of 50 at index 25; an empty list gives 0 and
    // both passes do nothing.
    size_t start = codes.size() >= 128 ? 63 : codes.size() / 2;
    std::u16string sample;
    auto take = [&](size_t from, size_t to) {
        // The size test spans both passes, so the second only fills what the first left open.
        // Codes above 0xFFFF would not fit one char16_t, and canShow comes last so that it is
        // asked only about codes that passed the other tests.
        for (size_t i = from; i < to && sample.size() < want; i++)
            if (codes[i] <= 0xFFFF && !skippedCode(codes[i]) && canShow(codes[i]))
                sample += static_cast<char16_t>(codes[i]);
    };
    take(start, codes.size());
    take(0, start);
    // Pads a short sample with its first character: if only A and B are usable, the result is
    // ABAAAA.
    while (!sample.empty() && sample.size() < want)
        sample += sample[0];
    return sample;
}

// The render uses this one value for both the file's extension and the picture style, so the name
// and the contents agree.
uint32_t olkFontPreviewPictureFlags(int example)
{
    return PIC_CMYK_TO_RGB | PIC_LAB_TO_RGB | (example ? PIC_PNG : PIC_BMP);
}

// Builds the path from filtered parts: family " Foo/Bar", suffix "b.1" and extension "bmp" give
// "FooBar-b1.bmp" in the folder.
int olkFontPreviewFileName(const char* folder, const char* family, const char* suffix, int example,
    const char* extension, std::string* out)
{
    namespace fs = std::filesystem;
    std::string name;
    for (const char* p = family ? family : ""; *p; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-'
            || c == '_')
            name += static_cast<char>(c);
    }
    // Leading spaces go; a family with nothing but spaces left after the filter is refused rather
    // than given a bare extension as its name.
    size_t first = name.find_first_not_of(' ');
    if (first == std::string::npos)
        return OLK_SET_ERROR(OLK_E_RANGE, "No usable preview name in the family '%s'", family ? family : "");
    name = name.substr(first);
    // An example ignores the suffix.
    if (example)
        name += "-example";
    else if (suffix && *suffix) {
        name += '-';
        for (const char* p = suffix; *p; p++)
            if (std::isalnum(static_cast<unsigned char>(*p)) || *p == '-' || *p == '_')
                name += *p;
    }
    name += '.';
    name += extension && *extension ? extension : "png";
    std::error_code ec;
    // Resolves whatever part of the folder exists, so the folder need not be there yet; the render
    // creates it before writing.
    fs::path base = fs::weakly_canonical(fs::path(folder && *folder ? folder : "."), ec);
    if (ec)
        return OLK_SET_ERROR(OLK_E_BAD_FILENAME, "Bad preview folder '%s'", folder ? folder : "");
    fs::path file = (base / name).lexically_normal();
    // The extension is not filtered as the family and suffix are, so a separator in it is caught
    // here: "a/b" would make the parent a subfolder, which differs from base.
    if (file.parent_path() != base)
        return OLK_SET_ERROR(OLK_E_RANGE, "Preview name '%s' leaves its folder", name.c_str());
    *out = file.string();
    return 0;
}

// Once the page is held, each step runs only while rc is 0 and none returns early, so the single
// olkPageFree at the end is always reached. The font comes from the sample itself or is loaded by
// name; fontPath serves only the error message.
int olkPageAddSampleText(OLKDoc* doc, OLKSampleText* sample)
{
    IPDoc* ipDoc = olkDocGetIPDoc(doc);
    IPFont* font = sample->font;
    if (!font && sample->fontName)
        font = ipHeaderLoadFont(ipDoc, sample->fontName);
    if (!font)
        return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Font %s not available",
            sample->fontName ? sample->fontName : sample->fontPath ? sample->fontPath : "");
    OLKPage* page = olkDocGetPage(doc, sample->pageIndex);
    if (!page)
        return olkErrorOr(OLK_E_RANGE);
    int rc = olkPageBeginEdit(page, nullptr);
    float size = sample->fontSize > 0 ? sample->fontSize : 20;
    TLine* line = rc ? nullptr : ipTLCreateTextBox(page->ipPage, &sample->box, size, font, nullptr);
    if (!rc && !line)
        rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // Left needs no attribute; letters other than L, R and J centre the text.
    if (!rc && sample->align != 'L') {
        IPObj align {};
        ipObjSetName(sample->align == 'R' ? "End" : sample->align == 'J' ? "Justify" : "Center", &align);
        rc = ipTLSetParaAttrib(line, "TextAlign", &align);
    }
    std::u16string text = sample->text ? reinterpret_cast<const char16_t*>(sample->text) : u"";
    if (!rc && sample->glyphSample) {
        // The face's own characters say more about a symbol or foreign
        // font than a Latin pangram it may not hold.
        text = olkFontGlyphSample(fontCodes(font), [&](int u) {
            int needsGlyph = 0;
            bool ok = ipFontCheckChar(font, u, nullptr, &needsGlyph, 0) == 0;
            olkClearError();
            return ok;
        });
    }
    if (!rc && !text.empty()
        && ipTLInsertStr(line, 0, reinterpret_cast<const IChar*>(text.c_str()), font, size, sample->fill,
               sample->stroke)
            < 0)
        rc = olkErrorOr(OLK_E_INVALID_ARGUMENT);
    // The lines must be broken and placed before chainBounds can measure them.
    if (!rc)
        rc = ipTLReflowChain(line, nullptr);
    OLKRect bounds;
    if (!rc && chainBounds(line, &bounds)) {
        if (sample->centreOnPage) {
            OLKRect crop;
            ipPageGetCropBox(page->ipPage, &crop);
            // Moves the middle of the visible text onto the middle of the crop box: with a crop
            // from 0 to 400 and text from 50 to 250, dx is 200 - 150 = 50.
            rc = moveGalley(line, (crop.left + crop.right) / 2 - (bounds.left + bounds.right) / 2,
                (crop.bottom + crop.top) / 2 - (bounds.bottom + bounds.top) / 2);
        } else if (bounds.top < sample->box.top) {
            // Lifts the text until its visible top meets the box's top: a box top of 200 and a
            // text top of 190 move it up by 10.
            rc = moveGalley(line, 0, sample->box.top - bounds.top);
        }
    }
    olkPageFree(page);
    return rc;
}

int olkFontPreviewRender(OLKFontPreviewRequest* request)
{
    IPFontListEntry* entry = request->fonts ? &request->fonts[request->entry] : nullptr;
    const char* family = entry && entry->family ? entry->family : request->faceName;
    std::string path;
    // The file is named by the format the picture style writes.
    const uint32_t pictureFlags = olkFontPreviewPictureFlags(request->example);
    // An existing folder gets a generated name; other non-empty output is taken as the file's own
    // path.
    if (request->output && std::filesystem::is_directory(request->output)) {
        PicStyle format;
        picStyleDefaults(&format);
        olkPicStyleSetFlags(&format, pictureFlags);
        if (int rc = olkFontPreviewFileName(
                request->output, family, request->suffix, request->example, olkPicStyleFormatName(&format), &path))
            return rc;
    } else if (request->output && *request->output) {
        path = request->output;
    } else {
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "No preview folder or file");
    }
    // Set before the existence test, so the caller learns the path for a cached file too.
    request->written = path;
    request->cached = 0;
    // The match is by path alone: size, text and font size are not compared, so a changed request
    // needs a new name or the old file removed.
    if (std::filesystem::exists(path)) {
        request->cached = 1;
        return 0;
    }
    if (request->width <= 0 || request->height <= 0 || request->width > 10000 || request->height > 10000)
        return OLK_SET_ERROR(OLK_E_RANGE, "Bad preview size %dx%d", request->width, request->height);
    OLKDoc* doc = request->doc;
    OLKPage* page = olkDocGetPage(doc, 0);
    if (!page)
        return olkErrorOr(OLK_E_RANGE);
    // One point a pixel: the page is the preview's size.
    OLKRect pageBox {static_cast<float>(request->height), 0, 0, static_cast<float>(request->width)};
    int rc = ipHeaderFooterFitTemplate(page->ipPage, &pageBox);
    // A result of 1 counts as success here; other non-zero values stop the steps that follow.
    if (rc == 1)
        rc = 0;
    olkPageResetAnalysis(page);
    OLKSampleText sample;
    sample.text = request->sampleText ? request->sampleText : reinterpret_cast<const IChar*>(kPangram);
    sample.fontName = entry ? entry->name : request->faceName;
    sample.font = entry ? entry->font : nullptr;
    sample.fontSize = request->fontSize > 0 ? request->fontSize : 20;
    // Width is really the box's right edge: at 400 pixels, an uncentred sample runs from 10 to
    // 375, a centred one from 0 to 400.
    float indent = 0, width = static_cast<float>(request->width);
    if (request->centred) {
        sample.align = request->align ? request->align : 'C';
        if (sample.align == 'L')
            indent = 10;
    } else {
        sample.align = 'L';
        indent = 10;
        width -= 25;
    }
    sample.box = OLKRect {static_cast<float>(request->height), indent, 0, width};
    // A symbol face shows its own characters: the pangram would be boxes.
    sample.glyphSample = entry && (entry->flags & 1) ? 1 : 0;
    sample.centreOnPage = request->example ? 0 : 1;
    if (!rc)
        rc = olkPageAddSampleText(doc, &sample);
    OLKStyle* style = rc ? nullptr : olkStyleCreate(doc->engine);
    PicStyle* picStyle = style ? olkPicStyleCreate() : nullptr;
    // picStyle is also null when the style could not be made, so one test covers both.
    if (!rc && !picStyle)
        rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
    if (!rc) {
        olkPicStyleSetFlags(picStyle, pictureFlags);
        olkStyleSetPicStyle(style, picStyle);
        uint32_t features = 0, xFeatures = 0;
        // The document's own features are saved here and put back after the render, whether it
        // worked or not; an early return in between would leave the document changed.
        olkDocGetFeatures(doc, &features, &xFeatures);
        olkDocSetFeatures(doc, 0x4000101, 0);
        std::string folder = std::filesystem::path(path).parent_path().string();
        if (!folder.empty() && olkMakeDirs(folder.c_str()))
            rc = olkErrorOr(OLK_E_CREATE_FAILED);
        OLKZoneRender render;
        std::memset(&render, 0, sizeof render);
        render.page = page;
        render.zone = &pageBox;
        render.style = style;
        render.path = path.c_str();
        // At 72 dots an inch a point is one pixel, so the page box yields exactly the requested
        // size.
        render.resolution = 72;
        render.exportFlag = 1;
        render.noAnnotations = 1;
        render.smoothThreshold = std::max(request->width, request->height);
        if (!rc)
            rc = olkPageRenderSmooth(&render);
        olkDocSetFeatures(doc, features, xFeatures);
        olkPicStyleReleaseHook(picStyle);
    }
    olkStyleFree(style);
    olkPicStyleFree(picStyle);
    olkPageFree(page);
    if (!rc && request->storePath)
        request->storedPath = path;
    return rc;
}

// Without a family search the request's own fonts and entry are used. With one, the first entry
// whose family equals faceName, case included, is written into the request before rendering.
int olkFontPreviewRun(OLKFontPreviewRequest* request)
{
    if (!request || !request->doc)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "No preview request");
    if (!request->familySearch)
        return olkFontPreviewRender(request);
    for (int i = 0; request->familyFonts && i < request->familyCount; i++) {
        const IPFontListEntry& e = request->familyFonts[i];
        if (e.family && request->faceName && std::strcmp(e.family, request->faceName) == 0) {
            request->fonts = request->familyFonts;
            request->entry = i;
            return olkFontPreviewRender(request);
        }
    }
    return OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "Unable to locate font for preview, cannot load family name");
}
