// The thread's FreeType library and its version check.
#include "ipfreetype.h"

#include "global/core/diag.h"

#include <ft2build.h>
#include FT_FREETYPE_H

int ipFreeTypeVersionOK(int major, int minor, int patch)
{
    (void)patch;
    return major > 2 || (major == 2 && minor >= 8);
}

FT_LibraryRec_* ipFreeTypeInit()
{
    FT_Library library = nullptr;
    if (FT_Error error = FT_Init_FreeType(&library)) {
        OLK_SET_ERROR(OLK_E_CREATE_FAILED, "FreeType could not be started (error %d)", static_cast<int>(error));
        return nullptr;
    }
    FT_Int major = 0, minor = 0, patch = 0;
    FT_Library_Version(library, &major, &minor, &patch);
    if (!ipFreeTypeVersionOK(major, minor, patch)) {
        FT_Done_FreeType(library);
        OLK_SET_ERROR(OLK_E_CREATE_FAILED, "Freetype library not 2.8 or greater");
        return nullptr;
    }
    return library;
}

void ipFreeTypeDone(FT_LibraryRec_* library)
{
    if (library)
        FT_Done_FreeType(library);
}
