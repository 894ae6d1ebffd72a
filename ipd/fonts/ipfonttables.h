// The generated tables of the font layer (ipfonttables.cpp, written by
// scripts/gen-font-tables): the glyph-name list, the glyph/Unicode pairs, the
// standard encodings, the built-in metrics and the composite table.
#pragma once
#include "ipfont.h"

struct IPGlyphUnicode {
    uint16_t glyph;
    uint16_t unicode;
};

// Built-in metrics of one font: the records of codes firstChar..lastChar
// (count), then glyphs the font encodes nowhere (code -1), total in all.
struct IPStandardMetrics {
    const char* name;
    int firstChar;
    int lastChar;
    int count;
    int total;
    const IPFontWidth* records;
};

struct IPStandardCompositeFont {
    const char* name;
    int count;
    const IPStandardComposite* records;
};

extern const int kGlyphNameCount;
extern const int kGlyphNotdef;
extern const char* const kGlyphNames[];
extern const int kGlyphUnicodeCount;
extern const IPGlyphUnicode kGlyphUnicode[];
extern const uint16_t kStandardEncodings[256][4];
extern const int kStandardMetricsCount;
extern const IPStandardMetrics kStandardMetrics[];
extern const int kStandardCompositeFontCount;
extern const IPStandardCompositeFont kStandardComposites[];
