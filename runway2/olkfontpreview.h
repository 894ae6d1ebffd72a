// Font preview images for the font browser: a sample text set in one face on
// the one page of a preview document and rendered, smoothed, into a picture
// file (PNG for an example, BMP otherwise, named by its format) that serves as
// a cache (an existing file is not rendered again).
#pragma once
#include "global/geometry/quad.h"
#include "global/text/istr.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct OLKDoc;
struct IPColour;
struct IPFont;
struct IPFontListEntry;

// One preview. The caller owns the document and the font lists.
struct OLKFontPreviewRequest {
    OLKDoc* doc = nullptr; // a one-page document the sample is set on
    IPFontListEntry* fonts = nullptr; // the face to render is fonts[entry]
    int faceCount = 1;
    int entry = 0;
    int storePath = 0; // copy the file written into storedPath
    IPFontListEntry* familyFonts = nullptr; // with familySearch: the faces searched
    int familyCount = 0;
    const char* faceName = nullptr; // the family searched for, or the family named
    int width = 0, height = 0; // pixels
    const char* output = nullptr; // the folder of named previews, or the file itself
    const IChar* sampleText = nullptr; // null: the pangram
    const char* suffix = nullptr;
    int example = 0;
    int familySearch = 0;
    int centred = 0;
    int outline = 0;
    float fontSize = 0; // 0: 20
    int align = 0; // 'L', 'C' or 'R'; 0: 'C'
    // Filled by the run.
    std::string written; // the preview file
    int cached = 0; // 1 when the file was there already
    std::string storedPath;
};

// The text set on a preview page.
struct OLKSampleText {
    int pageIndex = 0;
    const IChar* text = nullptr;
    const char* fontPath = nullptr; // unused when the font is given
    const char* fontName = nullptr;
    IPFont* font = nullptr; // the face, when already loaded
    float fontSize = 20;
    const IPColour* fill = nullptr;
    const IPColour* stroke = nullptr;
    int align = 'L';
    int autofit = 0;
    int glyphSample = 0; // the font's own characters in place of the text
    int finalPass = 0;
    int centreOnPage = 0; // the text's centre moved to the page's centre
    OLKRect box {};
};

// The preview file of a face: the folder joined with the family name (only
// letters, digits, blanks, '-' and '_' kept) and "-example", "-<suffix>" or
// nothing, with "." and the extension of the format written ("png", "bmp");
// the path must stay inside the folder. 0 or 19.
int olkFontPreviewFileName(const char* folder, const char* family, const char* suffix, int example,
    const char* extension, std::string* out);
// The picture flags of a preview: PNG for an example, BMP otherwise.
uint32_t olkFontPreviewPictureFlags(int example);
// Renders the request's face (or, with familySearch, the face whose family
// is faceName) unless its file exists. 0 or the error (15 when the family
// cannot be located, 26 when the face cannot be loaded).
int olkFontPreviewRun(OLKFontPreviewRequest* request);
int olkFontPreviewRender(OLKFontPreviewRequest* request);
// Sets the sample on its page in a new text box. 0 or the error (26 "Font %s
// not available").
int olkPageAddSampleText(OLKDoc* doc, OLKSampleText* sample);
// Six characters showing a font: from the 64th of its codes on (the middle
// when it has fewer than 128), skipping 0-32, U+2000-U+2010 and codes it
// cannot show, then from the start; the first repeated to make six. Empty
// when no code qualifies.
std::u16string olkFontGlyphSample(const std::vector<int>& codes, const std::function<bool(int)>& canShow);
