// The keywords this layer adds to the interpreter's table at start-up.
// Operators of font programs and CMaps.
#include "ipcmap.h"
#include "ipd.h"
#include "ipecnames.h"
#include "ipfont.h"
#include "ipoperators.h"
#include "ipregister.h"
#include "ipsettings.h"

namespace {

using namespace ipkinds;

const IPKeyword kKeywords[] = {
    {"usecmap", ipOpUseCMap, PS},
    {"closefile", ipOpCloseFile, PS},
    {"definefont", ipOpDefineFont, PS},
    {"eexec", ipOpEexec, PS},
    {"StandardEncoding", ipOpStandardEncoding, PS},
    {"WMode", ipOpWMode, PS},
    {"beginnotdefrange", ipOpBeginNotDefRange, PS},
    {"dup", ipOpDup, PS | FN},
    {"begincmap", ipOpBeginCMap, PS},
    {"endcmap", ipOpEndCMap, PS},
    {"begincodespacerange", ipOpBeginSection, PS},
    {"endcodespacerange", ipOpEndCodeSpaceRange, PS},
    {"begincidrange", ipOpBeginSection, PS},
    {"endcidrange", ipOpEndRange, PS},
    {"beginbfrange", ipOpBeginSection, PS},
    {"endbfrange", ipOpEndRange, PS},
    {"begincidchar", ipOpBeginSection, PS},
    {"endcidchar", ipOpEndCIDChar, PS},
    {"beginbfchar", ipOpBeginSection, PS},
    {"endbfchar", ipOpEndBFChar, PS},
    {"findresource", ipOpFindResource, PS},
    {"defineresource", ipOpDefineResource, PS},
    {"pop", ipOpPop, PS | FN},
    {"dict", ipOpDict, PS},
    {"def", ipOpDef, PS},
    {"begin", ipOpBegin, PS},
    {"end", ipOpEnd, PS},
    {"true", ipOpTrue, IP_KINDS_ALL},
    {"false", ipOpFalse, IP_KINDS_ALL},
};

} // namespace

int ipFontsRegister()
{
    // The EC name table lives in the CMap folder: read it whenever the folder changes.
    ipSettingsSetCMapFolderHandler(ipReadECNames);
    return ipKeywordRegisterTable(kKeywords);
}
