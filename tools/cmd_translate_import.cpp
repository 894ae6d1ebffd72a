// quarntool translate --import: reading a translated file back into a document.
#include "cmd_translate.h"

#include <cstdio>

int translateImportMode(const TranslateArgs&)
{
    std::fprintf(stderr, "quarntool: translate --import is not built\n");
    return 2;
}
