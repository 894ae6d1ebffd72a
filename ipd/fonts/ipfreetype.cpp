// The thread's FreeType library and its version check; the charmap a font's
// face uses, the FreeType glyph index of a code, and glyph bitmaps (grey,
// mono, LCD, stroked) turned bottom row first.
#include "ipfreetype.h"

#include "global/core/diag.h"

#include "ipdoc.h"
#include "ipfdict.h"
#include "ipfarray.h"
#include "ipnametree.h"
#include "ipfont.h"
#include "ipfontunicode.h"
#include "ipfontencoding.h"
#include "ipstring.h"
#include "ipglyph.h"
#include "ipglyphlist.h"
#include "ipcmap.h"
#include "iprawfont.h"


#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_STROKER_H

// Turns character codes of a font into glyph indexes of a FreeType face, and glyphs into bitmaps.
// The charmap that ipFTChooseCharmap leaves active in the face steers both ipFTUseUnicode and the
// code lookup, so it has to run first; ipFTSetSize must also have given the face a size, or
// rendering returns null. The render calls resolve a glyph index, store it in the request and end
// in ipFTRenderGlyph, which fills in the metrics and returns the pixels. A stroked glyph stays in
// a thread-local record until it is released or another is stroked. Apart from this, Differences
// can be applied to a string as Unicode values.
int ipFreeTypeVersionOK(int major, int minor, int patch)
{
    (void)patch;
    // The patch level has no say: 2.8.0 and 3.0 pass, 2.7.1 does not.
    return major > 2 || (major == 2 && minor >= 8);
}

// The caller owns the returned library and gives it back through ipFreeTypeDone. Null means an
// error has been set.
FT_LibraryRec_* ipFreeTypeInit()
{
    FT_Library library = nullptr;
    if (FT_Error error = FT_Init_FreeType(&library)) {
        OLK_SET_ERROR(OLK_E_CREATE_FAILED, "FreeType could not be started (error %d)", static_cast<int>(error));
        return nullptr;
    }
    FT_Int major = 0, minor = 0, patch = 0;
    FT_Library_Version(library, &major, &minor, &patch);
    // This tests the library actually running, not the headers compiled against. A refused library
    // is shut down here, since the caller gets no handle to do it with.
    if (!ipFreeTypeVersionOK(major, minor, patch)) {
        FT_Done_FreeType(library);
        OLK_SET_ERROR(OLK_E_CREATE_FAILED, "Freetype library not 2.8 or greater");
        return nullptr;
    }
    return library;
}

void ipFreeTypeDone(FT_LibraryRec_* library)
{
    // Shutting the library down also destroys the faces opened from it. A stroked glyph kept by
    // the thread has to be released before this, because freeing it uses the library's memory.
    if (library)
        FT_Done_FreeType(library);
}

// ---------------------------------------------------------------------------
// Charmaps, glyph indexes and bitmaps

namespace {

// The thread's last stroked glyph, kept until ipFTReleaseGlyph.
struct FTGlyphRecord {
    FT_Glyph stroked;
};
thread_local FTGlyphRecord tGlyph = {nullptr};

bool isAdobe(FT_Encoding e)
{
    return e == FT_ENCODING_ADOBE_STANDARD || e == FT_ENCODING_ADOBE_EXPERT || e == FT_ENCODING_ADOBE_CUSTOM
        || e == FT_ENCODING_ADOBE_LATIN_1;
}

// An Encoding that is a plain name gives false. An empty Differences array still counts as
// present.
bool hasDifferences(IPFont* font)
{
    IPObj* enc = font && font->dict ? ipDictGetQuietStr(font->dict, "Encoding", IPOBJ_DICT) : nullptr;
    return enc && ipDictGetQuietStr(enc->v.dict, "Differences", IPOBJ_ARRAY);
}

bool hasBaseEncoding(IPFont* font)
{
    IPObj* enc = font && font->dict ? ipDictGetQuietStr(font->dict, "Encoding", IPOBJ_DICT) : nullptr;
    return enc && ipDictGetQuietStr(enc->v.dict, "BaseEncoding", IPOBJ_NAME);
}

// Gives an empty string instead of null when Encoding is absent or a dictionary, so callers can
// compare it directly.
const char* encodingName(IPFont* font)
{
    IPObj* enc = font && font->dict ? ipDictGetQuietStr(font->dict, "Encoding", IPOBJ_NAME) : nullptr;
    return enc && enc->v.name ? enc->v.name->text : "";
}

int programType(IPFont* font)
{
    return font && font->program ? font->program->type : 0;
}

// The position of a glyph name in the program's own Encoding: -1 when absent,
// -2 when the Encoding is missing, short or holds only .notdef.
int programEncodingPosition(IPRawFont* raw, const char* name)
{
    IPArray* enc = raw ? raw->encoding : nullptr;
    // The size test comes before any name is compared, so a short Encoding gives -2 even if it
    // holds the name.
    if (!enc || enc->count < 256)
        return -2;
    bool any = false;
    int found = -1;
    for (int i = 0; i < enc->count && i < 256; i++) {
        IPObj* o = ipArrayGet(enc, i);
        const char* n = o && o->type == IPOBJ_NAME && o->v.name ? o->v.name->text : nullptr;
        if (!n || std::strcmp(n, ".notdef") == 0)
            continue;
        any = true;
        // The first of several equal names wins. With a null name nothing can match, and the
        // result just tells a usable Encoding (-1) from an unusable one (-2).
        if (found < 0 && name && std::strcmp(n, name) == 0)
            found = i;
    }
    return any ? found : -2;
}

} // namespace

// Leaves its choice in face->charmap. Returning 0 does not promise that a charmap was set: it also
// covers a null face, a face without charmaps and one where nothing suited.
int ipFTChooseCharmap(IPFont* font, FT_FaceRec_* face)
{
    if (!face)
        return 0;
    int kind = programType(font);
    if (kind == IP_PROGRAM_CIDTRUETYPE || kind == IP_PROGRAM_CIDCFF) {
        // With no charmap, ipFTGetGlyphIndex takes its CID path through the CMap and the
        // CID-to-glyph table.
        face->charmap = nullptr;
        return 0;
    }
    if (face->num_charmaps <= 0)
        return 0;
    if (kind == IP_PROGRAM_TRUETYPE) {
        FT_CharMap chosen = nullptr;
        // Charmap (3,1) ends the search. Otherwise platform 0 beats (3,0), which beats (1,0),
        // whatever their order in the face: with (0,3), (3,0), (1,0) the first is kept, and
        // reversed, each replaces the one before. Of several on platform 0 the last wins.
        for (int i = 0; i < face->num_charmaps; i++) {
            FT_CharMap c = face->charmaps[i];
            if (c->platform_id == 3 && c->encoding_id == 1) {
                chosen = c;
                break;
            }
            if (c->platform_id == 0)
                chosen = c;
            else if (c->platform_id == 3 && c->encoding_id == 0 && (!chosen || chosen->platform_id != 0))
                chosen = c;
            else if (c->platform_id == 1 && c->encoding_id == 0 && !chosen)
                chosen = c;
        }
        if (chosen && FT_Set_Charmap(face, chosen))
            return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "The font's charmap cannot be set");
        return 0;
    }
    if (face->num_charmaps == 1) {
        FT_Encoding e = face->charmaps[0]->encoding;
        if (e != FT_ENCODING_NONE && FT_Select_Charmap(face, e))
            return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "The font's charmap cannot be set");
        return 0;
    }
    bool selected = false;
    IPObj* first = font && font->dict ? ipDictGetQuietStr(font->dict, "FirstChar", IPOBJ_INT) : nullptr;
    // Each successful selection replaces the one before, so without a break the last one stays
    // active. That makes the order of the charmaps in the face matter.
    for (int i = 0; i < face->num_charmaps; i++) {
        FT_Encoding e = face->charmaps[i]->encoding;
        if (e == FT_ENCODING_UNICODE && font && font->program) {
            if (!FT_Select_Charmap(face, e))
                selected = true;
            // A substitute without Differences stops at Unicode, before a later Adobe charmap can
            // replace it.
            if (font->program->isSubstitute && !hasDifferences(font))
                break;
        } else if (e == FT_ENCODING_ADOBE_STANDARD || e == FT_ENCODING_ADOBE_EXPERT || e == FT_ENCODING_ADOBE_LATIN_1) {
            if (!FT_Select_Charmap(face, e))
                selected = true;
            if (hasDifferences(font))
                break;
        } else if (e == FT_ENCODING_ADOBE_CUSTOM) {
            // A custom charmap displaces an earlier selection if the font has both Differences and
            // BaseEncoding, or starts at code 33 or below. For example, after Unicode was
            // selected, FirstChar 32 switches to custom, while FirstChar 65 without Differences
            // keeps Unicode. A missing FirstChar does not count as low.
            if (!selected || (hasDifferences(font) && hasBaseEncoding(font)) || (first && first->v.i <= 33)) {
                FT_Select_Charmap(face, e);
                break;
            }
        }
    }
    return 0;
}

// Answers for the charmap active at the moment of the call, so any charmap other than a Unicode
// one gives 0 before the font is looked at.
int ipFTUseUnicode(FT_FaceRec_* face, IPFont* font, int kind)
{
    if (!face || !face->charmap || face->charmap->encoding != FT_ENCODING_UNICODE)
        return 0;
    // Once descriptor flag 4 is set and the face has a family name, this block decides alone; the
    // rules by program type below are not reached.
    if (font && font->descriptorFlags & 4 && face->family_name) {
        if (ipFontIsSymbolName(face->family_name, ipFontGetSymbolMark(font)) || ipFontGetSymbolMark(font))
            return 0;
        if (kind == IP_PROGRAM_TYPE1 && hasDifferences(font))
            return 0;
        return 1;
    }
    if (kind == IP_PROGRAM_TYPE1 || kind == IP_PROGRAM_TYPE1C)
        return 1;
    if (kind == IP_PROGRAM_TRUETYPE) {
        const char* enc = encodingName(font);
        bool mac = false, roman = false;
        for (int i = 0; i < face->num_charmaps; i++) {
            if (face->charmaps[i]->platform_id == 1 && face->charmaps[i]->encoding_id == 0)
                roman = true;
            // Despite its name, mac records a (0,3) charmap, which belongs to the Unicode
            // platform; the Macintosh Roman one, (1,0), is recorded in roman.
            if (face->charmaps[i]->platform_id == 0 && face->charmaps[i]->encoding_id == 3)
                mac = true;
        }
        bool program = font && font->program && !font->program->isSubstitute;
        // All of these must hold to get 0. A face with just (3,1) and (1,0) gives 1 even with
        // ToUnicode and MacRomanEncoding; a further (0,3) charmap turns that into 0.
        // WinAnsiEncoding counts here if the program is not a substitute.
        if (face->charmap->platform_id == 3 && face->charmap->encoding_id == 1 && font && font->toUnicode
            && !(roman && !mac)
            && (std::strcmp(enc, "MacRomanEncoding") == 0 || (std::strcmp(enc, "WinAnsiEncoding") == 0 && program)))
            return 0;
        return 1;
    }
    return 1;
}

// Returns -1 when there is no glyph to use. How the code is read depends on the program type and
// on whether a charmap is active.
int ipFTGetGlyphIndex(IPFont* font, FT_FaceRec_* face, int code, int keepGlyphZero)
{
    // Just the low 16 bits count, so 0x1FFFE is refused in the same way as 0xFFFE.
    code &= 0xFFFF;
    IPRawFont* raw = font ? font->program : nullptr;
    if (code == 0xFFFE || !raw || !face)
        return -1;
    int kind = raw->type;
    int index = -1;
    if (kind == IP_PROGRAM_TYPE1 || kind == IP_PROGRAM_TYPE1C) {
        FT_CharMap cm = face->charmap;
        // Without a charmap a Type 1 code is itself taken as the glyph index, except code 0; Type
        // 1C has no such fallback.
        if (!cm)
            return kind == IP_PROGRAM_TYPE1C ? -1 : (code ? code : -1);
        if (face->num_charmaps > 1 && cm->encoding == FT_ENCODING_ADOBE_CUSTOM)
            return -1;
        // An Adobe charmap follows the program's own Encoding, which may order glyphs differently
        // from the font dictionary. The code is therefore translated by name: if code 65 is named
        // B and the program has B at 66, then 66 is looked up.
        if (isAdobe(cm->encoding)) {
            const char* name = code < 256 ? font->glyphNames[code] : nullptr;
            int position = -1;
            if (name && std::strcmp(name, ".notdef") != 0) {
                position = programEncodingPosition(raw, name);
                if (position == -1) {
                    static const char* kAliases[][2] = {
                        {"quoteright", "apostrophemod"}, {"quoteleft", "commaturnedmod"}, {"f_l", "fl"}};
                    for (const auto& a : kAliases)
                        if (std::strcmp(name, a[0]) == 0) {
                            // A missing alias becomes 0, which leaves the code as it is, instead
                            // of -1, which could turn it into a failed lookup.
                            position = std::max(0, programEncodingPosition(raw, a[1]));
                            break;
                        }
                }
                // Programs with glyphNameStyle set keep the original code when the name is not
                // found.
                if (position == -1 && raw->glyphNameStyle)
                    position = 0;
            } else if (programEncodingPosition(raw, nullptr) == -2) {
                position = -2;
            }
            // Position -2 looks up code 0. Position -1 looks up 0xFFFF, which an Adobe charmap
            // does not map, but a custom charmap keeps the code. Position 0 changes nothing.
            if (position == -2)
                code = 0;
            else if (position == -1)
                code = cm->encoding != FT_ENCODING_ADOBE_CUSTOM ? 0xFFFF : code;
            else if (position > 0)
                code = position;
        }
        index = static_cast<int>(FT_Get_Char_Index(face, static_cast<FT_ULong>(code)));
    } else if (kind == IP_PROGRAM_TRUETYPE) {
        if (!face->charmap)
            return code ? code : -1;
        index = static_cast<int>(FT_Get_Char_Index(face, static_cast<FT_ULong>(code)));
        // Symbol fonts often place their characters from 0xF000 up, so a miss on 0x41 is tried
        // again as 0xF041.
        if (index == 0)
            index = static_cast<int>(FT_Get_Char_Index(face, static_cast<FT_ULong>(code | 0xF000)));
    } else if (kind == IP_PROGRAM_CIDTRUETYPE || kind == IP_PROGRAM_CIDCFF) {
        if (face->charmap) {
            index = static_cast<int>(FT_Get_Char_Index(face, static_cast<FT_ULong>(code)));
            if (index == 0)
                index = static_cast<int>(FT_Get_Char_Index(face, static_cast<FT_ULong>(code | 0xF000)));
        } else {
            int cid = code;
            // An identity encoding already has the CID as its code. Otherwise the CMap supplies
            // it, and a failed lookup leaves the code standing as the CID.
            if (!ipFontIsIdentity(font) && font->encodingCMap) {
                IChar units[10];
                if (ipCMapLookup(font->encodingCMap, font, units, 10, static_cast<uint32_t>(code)) > 0)
                    cid = units[0];
            }
            index = cid;
            // A CID past the end of the table serves as the glyph index unchanged.
            if (font->cidToGid && cid < font->cidToGidSize) {
                int g = font->cidToGid[cid];
                // If CID 7 maps to glyph 0, the result is glyph 7; with keepGlyphZero set it stays
                // 0, which the range test below turns into -1.
                index = g == 0 && !keepGlyphZero ? cid : g;
            }
        }
    } else {
        return -1;
    }
    // Glyph 0 counts as not found here. Callers that want it drawn put it back themselves, as
    // ipFTCharToGlyph and ipFTRenderChar do.
    if (index <= 0 || index >= face->num_glyphs)
        return -1;
    return index;
}

int ipFTCharToGlyph(IPFont* font, FT_FaceRec_* face, int code, int keepGlyphZero)
{
    int kind = programType(font);
    // Code 0 is answered before the lookup, which would report glyph 0 as -1. A TrueType face with
    // a symbol charmap is left out, so its code 0 can still be found at 0xF000.
    if (code == 0 && face
        && (kind == IP_PROGRAM_CIDTRUETYPE
            || (kind == IP_PROGRAM_TRUETYPE && (!face->charmap || face->charmap->encoding != FT_ENCODING_MS_SYMBOL))))
        return 0;
    return ipFTGetGlyphIndex(font, face, code, keepGlyphZero);
}

// The return value is 0 in every case. A size that is not finite or not positive leaves the face
// as it was.
int ipFTSetSize(FT_FaceRec_* face, const IPMatrix* matrix, float size, float scale)
{
    if (!face)
        return 0;
    double pixels = static_cast<double>(size) * scale;
    if (!std::isfinite(pixels) || pixels <= 0)
        return 0;
    // A 26.6 size beyond what FreeType takes is clamped.
    double fixed = std::min(pixels * 64.0, static_cast<double>(INT_MAX));
    // Zero resolutions mean 72 dpi, where a point equals a pixel: size 12 at scale 2 gives 24
    // pixels, passed as 1536 in 26.6 units.
    FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(fixed), 0, 0);
    // The transform stays with the face, so a null matrix keeps the one set earlier.
    if (matrix) {
        auto f16 = [&](float v) {
            // The size is already in the face, so it is divided out of the matrix: an entry of 12
            // at size 12 becomes 1.0, or 65536 in 16.16 units.
            double x = static_cast<double>(v) / size * 65536.0;
            x = std::max(std::min(x, static_cast<double>(INT_MAX)), static_cast<double>(INT_MIN));
            return static_cast<FT_Fixed>(std::isfinite(x) ? x : 0);
        };
        FT_Matrix m;
        m.xx = f16(matrix->a);
        // FreeType's xy is the share of y in the new x, which this matrix keeps in c; b and c
        // therefore change places.
        m.xy = f16(matrix->c);
        m.yx = f16(matrix->b);
        m.yy = f16(matrix->d);
        FT_Set_Transform(face, &m, nullptr);
    }
    return 0;
}

// With copy set, the caller owns the returned buffer and frees it with std::free. Otherwise the
// pixels belong to the face's glyph slot, until its next load, or to the thread's stroked glyph,
// until it is released.
uint8_t* ipFTRenderGlyph(IPDoc* doc, FT_FaceRec_* face, IPFont* font, IPGlyphRequest* request, int blankTest, int copy)
{
    if (!face || !request)
        return nullptr;
    // Cleared first, so that a failure does not leave the sizes of an earlier glyph in the
    // request.
    request->width = request->rows = request->pitch = 0;
    if (!face->size || face->size->metrics.x_ppem == 0 || face->size->metrics.y_ppem == 0)
        return nullptr;
    FT_Render_Mode mode = request->mono ? FT_RENDER_MODE_MONO : request->lcd ? FT_RENDER_MODE_LCD : FT_RENDER_MODE_NORMAL;
    // Embedded bitmaps are skipped in all modes, as stroking and the size test work on outlines.
    // Hinting stays on for LCD alone.
    FT_Int32 flags = request->lcd ? FT_LOAD_NO_BITMAP : (FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING);
    if (FT_Load_Glyph(face, static_cast<FT_UInt>(request->glyph), flags))
        return nullptr;
    FT_GlyphSlot slot = face->glyph;
    // An outline without points marks the code as blank. A blank test leaves the font's record
    // untouched.
    if (font && !blankTest)
        ipFontSetSpaceCode(font, request->code, slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_points == 0 ? 1 : 0);
    // Outlines whose box would give a bitmap too big to make are refused.
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_BBox box;
        FT_Outline_Get_CBox(&slot->outline, &box);
        // The box is in 26.6 units and the radius in 16.16. A radius of 2 pixels (131072) widens
        // the glyph by 2 on each side, so with the margin of 2 the pad is 6.
        double pad = request->stroke ? request->strokeRadius / 65536.0 * 2 + 2 : 2;
        double w = (box.xMax - box.xMin) / 64.0 + pad, h = (box.yMax - box.yMin) / 64.0 + pad;
        if (w > IP_FT_MAX_BITMAP || h > IP_FT_MAX_BITMAP)
            return nullptr;
    }
    FT_Bitmap* bitmap = nullptr;
    int left = 0, top = 0;
    if (request->stroke) {
        // The record holds one glyph, so the previous one has to be freed before it is overwritten
        // below.
        ipFTReleaseGlyph(face);
        FT_Library library = doc && doc->freeType ? doc->freeType : face->glyph->library;
        FT_Stroker stroker = nullptr;
        FT_Glyph glyph = nullptr;
        if (FT_Stroker_New(library, &stroker))
            return nullptr;
        // The request's radius is 16.16 pixels; the stroker takes 26.6.
        FT_Stroker_Set(stroker, request->strokeRadius >> 10, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
        // The flag 1 in both calls frees the glyph being replaced, so one object at most is left
        // to release, whichever step fails.
        bool ok = !FT_Get_Glyph(slot, &glyph) && !FT_Glyph_Stroke(&glyph, stroker, 1)
            && !FT_Glyph_To_Bitmap(&glyph, mode, nullptr, 1);
        FT_Stroker_Done(stroker);
        if (!ok || !glyph || glyph->format != FT_GLYPH_FORMAT_BITMAP) {
            if (glyph)
                FT_Done_Glyph(glyph);
            return nullptr;
        }
        // From here the thread's record owns the glyph; the returns below must not free it.
        tGlyph.stroked = glyph;
        auto* bg = reinterpret_cast<FT_BitmapGlyph>(glyph);
        bitmap = &bg->bitmap;
        left = bg->left;
        top = bg->top;
    } else {
        if (FT_Render_Glyph(slot, mode))
            return nullptr;
        bitmap = &slot->bitmap;
        left = slot->bitmap_left;
        top = slot->bitmap_top;
    }
    // Tested again on the real bitmap: an LCD bitmap counts three subpixels to a pixel, so its
    // width can pass the limit although the outline's box did not.
    if (static_cast<int>(bitmap->width) > IP_FT_MAX_BITMAP || static_cast<int>(bitmap->rows) > IP_FT_MAX_BITMAP)
        return nullptr;
    int rows = static_cast<int>(bitmap->rows);
    int pitch = std::abs(bitmap->pitch);
    request->rows = rows;
    request->width = static_cast<int32_t>(bitmap->width);
    request->pitch = pitch;
    request->left = left;
    // Distance of the lowest row from the baseline: top 10 with 12 rows gives -2.
    request->bottom = top - rows;
    uint8_t* buffer = bitmap->buffer;
    // A blank glyph such as a space ends here, returning null with the request's metrics already
    // filled in.
    if (!buffer || rows == 0 || pitch == 0)
        return nullptr;
    if (copy) {
        auto* c = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(pitch) * static_cast<size_t>(rows)));
        if (!c) {
            OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "invertbitmap");
            return nullptr;
        }
        std::memcpy(c, buffer, static_cast<size_t>(pitch) * static_cast<size_t>(rows));
        buffer = c;
    }
    // Bottom row first; grey and LCD coverage inverted (0 full ink).
    size_t span = request->mono ? static_cast<size_t>(pitch) : std::min<size_t>(static_cast<size_t>(pitch), bitmap->width);
    // Rows are swapped from both ends inwards; with 5 rows, 0 and 4, then 1 and 3, while row 2
    // stays.
    for (int a = 0, b = rows - 1; a < b; a++, b--)
        std::swap_ranges(buffer + static_cast<size_t>(a) * pitch, buffer + static_cast<size_t>(a) * pitch + span,
            buffer + static_cast<size_t>(b) * pitch);
    if (!request->mono)
        for (size_t i = 0; i < static_cast<size_t>(pitch) * static_cast<size_t>(rows); i++)
            buffer[i] = static_cast<uint8_t>(255 - buffer[i]);
    return buffer;
}

uint8_t* ipFTRenderChar(IPDoc* doc, IPFont* font, FT_FaceRec_* face, IPGlyphRequest* request, int blankTest, int copy,
    int keepGlyphZero)
{
    if (!request)
        return nullptr;
    int glyph = ipFTCharToGlyph(font, face, request->code, keepGlyphZero);
    // A code missing from a symbol-encoded TrueType face is drawn as glyph 0; in other cases it
    // yields null and an empty size.
    if (glyph < 0 && face && face->charmap && face->charmap->encoding == FT_ENCODING_MS_SYMBOL
        && (programType(font) == IP_PROGRAM_TRUETYPE || programType(font) == IP_PROGRAM_CIDTRUETYPE))
        glyph = 0;
    if (glyph < 0) {
        request->width = request->rows = 0;
        return nullptr;
    }
    request->glyph = glyph;
    return ipFTRenderGlyph(doc, face, font, request, blankTest, copy);
}

uint8_t* ipFTRenderCharByName(IPDoc* doc, IPFont* font, FT_FaceRec_* face, IPGlyphRequest* request, int blankTest,
    int copy)
{
    int kind = programType(font);
    if (!request || !face || (kind != IP_PROGRAM_TYPE1 && kind != IP_PROGRAM_TYPE1C) || request->code >= 256)
        return nullptr;
    const char* name = font->glyphNames[request->code];
    if (!name)
        return nullptr;
    // Goes by glyph name and so does not depend on the active charmap. FreeType answers 0 for an
    // unknown name, which is refused here, so .notdef is not drawn in its place.
    FT_UInt index = FT_Get_Name_Index(face, name);
    if (static_cast<int>(index) <= 0)
        return nullptr;
    request->glyph = static_cast<int32_t>(index);
    return ipFTRenderGlyph(doc, face, font, request, blankTest, copy);
}

void ipFTReleaseGlyph(FT_FaceRec_* face)
{
    (void)face;
    // Ends the life of an uncopied stroked bitmap. Clearing the pointer makes a second call do
    // nothing.
    if (tGlyph.stroked) {
        FT_Done_Glyph(tGlyph.stroked);
        tGlyph.stroked = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Differences as Unicode values

namespace {

// One entry of a font's Differences: a code and its glyph name's Unicode
// value (-1 when the glyph list has none).
struct DifferencePair {
    int32_t code;
    int32_t unicode;
};

// Reads the pairs into the font once; false on allocation failure.
bool loadDifferencePairs(IPFont* font)
{
    // The list is kept for the font's later calls, so a change to its Differences after the first
    // call is not picked up.
    if (font->differencesList)
        return true;
    const char** names = ipFontGetDifferences(font);
    if (!names)
        return false;
    // One slot more than needed, so a font without Differences still keeps
    // a list and is not read again.
    auto* pairs = static_cast<DifferencePair*>(std::calloc(257, sizeof(DifferencePair)));
    if (!pairs) {
        std::free(names);
        return false;
    }
    int count = 0;
    // Codes are visited in rising order, which leaves the pairs sorted as the binary search in
    // ipFTApplyDifferences requires.
    for (int code = 0; code < 256; code++)
        if (names[code])
            pairs[count++] = {code, ipGlyphToUnicode(ipGlyphIndexFromName(names[code]))};
    std::free(names);
    font->differencesList = pairs;
    font->differencesCount = count;
    return true;
}

} // namespace

// The input string is left alone; the caller gets a new one to free. Without a font it is a plain
// copy, and null means no input or a failed allocation.
CharString* ipFTApplyDifferences(IPFont* font, const CharString* chars)
{
    if (!chars)
        return nullptr;
    CharString* out = ipCharStringCreate(nullptr, chars->records(), chars->count);
    if (!out || !font)
        return out;
    if (!loadDifferencePairs(font)) {
        std::free(out);
        return nullptr;
    }
    const auto* pairs = static_cast<const DifferencePair*>(font->differencesList);
    const DifferencePair* end = pairs + font->differencesCount;
    for (int i = 0; i < out->count; i++) {
        CharRecord& r = out->records()[i];
        // Finds the first pair whose code is not below the character's, so equality still has to
        // be tested. With a pair of 65 and 0x0391, a record with code 65 gets 0x0391, and code 66
        // without a pair keeps its value.
        const DifferencePair* p = std::lower_bound(
            pairs, end, r.code, [](const DifferencePair& a, int code) { return a.code < code; });
        // A name outside the glyph list keeps the character unchanged.
        if (p != end && p->code == r.code && p->unicode > 0 && p->unicode <= 0xFFFF)
            r.unicode = static_cast<uint16_t>(p->unicode);
    }
    return out;
}
