// The character values a text object hands to FreeType: its codes or its
// Unicode values, whichever the face's charmap understands for this font.
#include "iptext.h"

#include "ipfont.h"
#include "ipglyph.h"
#include "iprawfont.h"
#include "ipsettings.h"

#include <cstdlib>

namespace {

// Replaces every value by the character's code.
void useCodes(CharString* chars)
{
    for (int i = 0; i < chars->count; i++)
        chars->records()[i].unicode = chars->records()[i].code;
}

CharString* applied(IPFont* font, CharString* chars)
{
    CharString* out = ipFTApplyDifferences(font, chars);
    std::free(chars);
    return out;
}

} // namespace

CharString* ipFTFontTextChars(IPRawFont* raw, IPFont* font, const IPVis* text, FT_FaceRec_* face, int* sameFlag)
{
    // The user's character map changes what text reads as, not which glyph
    // a code selects.
    void* userMap = ipGetFontEncodingMap();
    ipSetFontEncodingMap(nullptr);
    CharString* chars = ipTextGetUniChars(text);
    ipSetFontEncodingMap(userMap);
    if (!chars || !font)
        return chars;
    int kind = raw ? static_cast<int>(raw->type) : static_cast<int>(IP_PROGRAM_NONE);
    int dictKind = ipFontDictGetProgramType(font->dict);
    bool substitute = raw && raw->isSubstitute;
    bool toUnicode = font->toUnicode != nullptr;
    bool differences = font->hasDifferences != 0;
    bool cidMap = font->cidToGid && font->cidToGidSize > 0;
    bool unicode = kind != IP_PROGRAM_NONE && ipFTUseUnicode(face, font, kind);
    switch (kind) {
    case IP_PROGRAM_TYPE1:
    case IP_PROGRAM_TYPE1C:
        if (!unicode)
            useCodes(chars);
        else if (dictKind == IP_PROGRAM_TRUETYPE && substitute && toUnicode != differences)
            // A TrueType font drawn with a Type 1 stand-in: codes when its own
            // names already say what they are.
            useCodes(chars);
        return chars;
    case IP_PROGRAM_TRUETYPE:
        if (!unicode) {
            if (!(substitute && (dictKind == IP_PROGRAM_TRUETYPE || dictKind == IP_PROGRAM_CIDTRUETYPE) && cidMap))
                useCodes(chars);
            return chars;
        }
        if (substitute && dictKind == IP_PROGRAM_CIDTRUETYPE && ipFontIsIdentity(font)) {
            // Identity codes are glyph ids of the missing program: without a
            // CID-to-glyph table they mean nothing to the stand-in.
            if (!cidMap)
                useCodes(chars);
            return chars;
        }
        if (dictKind == IP_PROGRAM_TRUETYPE
            && (ipFontEncodingIsIdentity(font) || (substitute && toUnicode != differences)))
            useCodes(chars);
        if (substitute && !toUnicode)
            return applied(font, chars);
        return chars;
    case IP_PROGRAM_CIDTRUETYPE: {
        CharString* values = ipTextGetUniChars(text);
        useCodes(chars);
        CharString* out = applied(font, chars);
        if (sameFlag && *sameFlag) {
            bool same = out && values && out->count == values->count;
            for (int i = 0; same && i < out->count; i++)
                same = out->records()[i].unicode == values->records()[i].unicode;
            if (!same)
                *sameFlag = 0;
        }
        std::free(values);
        return out;
    }
    case IP_PROGRAM_UNIFONT:
        // Unicode values where the text has them (a value below 32 reads as
        // a space), the codes otherwise.
        for (int i = 0; i < chars->count; i++)
            if (!chars->records()[i].unicode)
                chars->records()[i].unicode = chars->records()[i].code;
        return chars;
    default:
        useCodes(chars);
        return chars;
    }
}
