// The encoding table of a simple font.
#pragma once

struct IPName;

struct IPFontEncoding {
    IPName* glyphNames[256]; // glyph-name atom of each character code
};
