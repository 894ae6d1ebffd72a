// Glyph presence: whether a character of a font has an outline, asked of the
// font's FreeType face (by code, then for Type 1 and CFF programs by name).
#include "ipglyph.h"

#include "global/core/diag.h"
#include "ipfdict.h"
#include "ipfontunicode.h"
#include "ipfreetype.h"
#include "iprawfont.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>

namespace {

int loadAnswer(FT_Face face, int index)
{
    FT_Int32 flags = (face->face_flags & FT_FACE_FLAG_TRICKY) ? FT_LOAD_NO_BITMAP : (FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP);
    if (FT_Load_Glyph(face, static_cast<FT_UInt>(index), flags) || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
        OLK_SET_ERROR(OLK_E_PARSE, "Unable to load Character");
        return IP_HASPATH_LOAD;
    }
    return face->glyph->outline.n_contours == 0 ? IP_HASPATH_BLANK : IP_HASPATH_YES;
}

} // namespace

int ipFTGlyphForCode(IPFont* font, int code)
{
    if (!font)
        return -1;
    IPDoc* doc = font->dict ? ipDictGetDoc(font->dict) : nullptr;
    IPRawFont* raw = ipFontGetRawFont(font);
    FT_Face face = raw ? ipFTGetFontFace(doc, font) : nullptr;
    if (!face)
        return -1;
    int value = code;
    // Codes reach a Unicode charmap as the Unicode values text objects carry.
    if (ipFTUseUnicode(face, font, raw->type) && raw->type != IP_PROGRAM_CIDCFF && raw->type != IP_PROGRAM_CIDTRUETYPE) {
        int u = ipFontGetUnicode(font, code);
        if (u > 0)
            value = u;
    }
    int index = ipFTCharToGlyph(font, face, value, 0);
    // Type 1 and CFF glyphs the charmap does not reach are found by name.
    if (index < 0 && (raw->type == IP_PROGRAM_TYPE1 || raw->type == IP_PROGRAM_TYPE1C) && code >= 0 && code < 256
        && font->glyphNames[code]) {
        FT_UInt byName = FT_Get_Name_Index(face, font->glyphNames[code]);
        if (static_cast<int>(byName) > 0)
            index = static_cast<int>(byName);
    }
    return index;
}

int ipCharHasPath(IPFont* font, int code)
{
    if (!font)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ipCharHasPath");
    IPDoc* doc = font->dict ? ipDictGetDoc(font->dict) : nullptr;
    IPRawFont* raw = ipFontGetRawFont(font);
    if (!raw)
        return IP_HASPATH_NONE;
    if (raw->type == IP_PROGRAM_TYPE3)
        return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Type3 fonts not supported");
    // UniFont glyphs have no outline until UniFont is loaded.
    if (raw->type == IP_PROGRAM_UNIFONT)
        return IP_HASPATH_BLANK;
    FT_Face face = ipFTGetFontFace(doc, font);
    int index = face ? ipFTGlyphForCode(font, code) : -1;
    int answer = index < 0 ? IP_HASPATH_NONE : loadAnswer(face, index);
    if ((answer == IP_HASPATH_BLANK || answer == IP_HASPATH_NONE) && face
        && (raw->type == IP_PROGRAM_TYPE1 || raw->type == IP_PROGRAM_TYPE1C) && code >= 0 && code < 256
        && font->glyphNames[code]) {
        FT_UInt byName = FT_Get_Name_Index(face, font->glyphNames[code]);
        if (static_cast<int>(byName) > 0)
            answer = loadAnswer(face, static_cast<int>(byName));
    }
    return answer;
}
