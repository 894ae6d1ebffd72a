// The thread's FreeType library: opened by library start-up, refused when older
// than 2.8.
#pragma once

struct FT_LibraryRec_;

// A new FreeType library, or NULL with error 16 "Freetype library not 2.8 or
// greater" when the loaded FreeType is older (it is closed again), or with
// FreeType's failure recorded.
FT_LibraryRec_* ipFreeTypeInit();
void ipFreeTypeDone(FT_LibraryRec_* library);
// Whether a FreeType version is one the library works with (2.8 or later).
int ipFreeTypeVersionOK(int major, int minor, int patch);
