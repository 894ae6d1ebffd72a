// Annotation drawings: reading appearance streams and the shipped stamp and
// note-icon files as page objects, and writing drawings back as appearance
// streams.
#include "ipannotappearance.h"
#include "global/core/diag.h"
#include "platform/folders.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

const char* const kIPAnnotIconNames[7] = {
    "Note", "Comment", "Help", "Insert", "Key", "NewParagraph", "Paragraph"};

const char* const kIPAnnotStampNames[23] = {"Approved", "AsIs", "Confidential", "Departmental", "Draft",
    "Experimental", "Expired", "Final", "ForComment", "ForPublicRelease", "NotApproved", "NotForPublicRelease",
    "Sold", "TopSecret", "SignHere", "Witness", "InitialHere", "Completed", "Void", "PreliminaryResults",
    "InformationOnly", "Accepted", "Rejected"};

namespace {

thread_local char appearStampLanguage[4] = "EN";

bool appearIsLanguageCode(const char* code)
{
    if (!code)
        return false;
    size_t n = strlen(code);
    if (n < 2 || n > 3)
        return false;
    for (size_t i = 0; i < n; i++)
        if (!isalpha(static_cast<unsigned char>(code[i])))
            return false;
    return true;
}

int appearNotBuilt(const char* what)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "%s is not built yet", what);
}

} // namespace

int ipAnnotStampIndex(const char* name)
{
    if (!name)
        return -1;
    if (name[0] == 'S' && (name[1] == 'B' || name[1] == 'H'))
        name += 2;
    for (int i = 0; i < 23; i++)
        if (strcmp(name, kIPAnnotStampNames[i]) == 0)
            return i;
    return -1;
}

int ipAnnotIconIndex(const char* name)
{
    if (!name)
        return -1;
    for (int i = 0; i < 7; i++)
        if (strcmp(name, kIPAnnotIconNames[i]) == 0)
            return i;
    return -1;
}

int ipAnnotIconFilePath(const char* iconName, int down, char* buf, size_t size)
{
    // The file name is taken from the table only: a Name read from a file
    // never reaches the path, so "../" or a slash cannot pick another file.
    int index = ipAnnotIconIndex(iconName);
    const char* name = kIPAnnotIconNames[index < 0 ? 0 : index];
    std::string folder = platformProgramDataFolder();
    int n = snprintf(buf, size, "%s/icons/%s%s.pdf", folder.c_str(), name, down ? "Down" : "");
    return n < 0 || static_cast<size_t>(n) >= size ? 1 : 0;
}

int ipAnnotStampFilePath(int index, const char* language, char* buf, size_t size)
{
    if (index < 0 || index >= 23)
        return 1;
    const char* lang = appearIsLanguageCode(language) ? language : "EN";
    std::string folder = platformProgramDataFolder();
    int n = snprintf(buf, size, "%s/stamps-%s/%s.pdf", folder.c_str(), lang, kIPAnnotStampNames[index]);
    return n < 0 || static_cast<size_t>(n) >= size ? 1 : 0;
}

void ipAnnotSetStampLanguage(const char* code)
{
    const char* use = appearIsLanguageCode(code) ? code : "EN";
    snprintf(appearStampLanguage, sizeof appearStampLanguage, "%s", use);
}

const char* ipAnnotGetStampLanguage()
{
    return appearStampLanguage;
}

IPVis* ipAnnotItemLoadAppearance(IPPage*, IPAnnotItem*, IPDict*, int, OLKChain*, const OLKRect*, OLKRect*, int)
{
    appearNotBuilt("ipAnnotItemLoadAppearance");
    return nullptr;
}

int ipAnnotItemRebuildAppearance(IPPage*, IPAnnotItem*)
{
    return appearNotBuilt("ipAnnotItemRebuildAppearance");
}

IPVis* ipAnnotParseAppearance(IPPage*, IPStream*, OLKChain*)
{
    appearNotBuilt("ipAnnotParseAppearance");
    return nullptr;
}

IPVis* ipDocLoadDrawingFromFile(IPDoc*, const char*, OLKChain*)
{
    appearNotBuilt("ipDocLoadDrawingFromFile");
    return nullptr;
}

IPVis* ipPageGetStampDrawing(IPAnnotItem*, IPPage*, IPDict*, OLKRect*, int)
{
    appearNotBuilt("ipPageGetStampDrawing");
    return nullptr;
}

IPVis* ipPageLoadStamp(IPPage*, OLKChain*, const char*, OLKRect*, OLKRect*, int)
{
    appearNotBuilt("ipPageLoadStamp");
    return nullptr;
}

void ipPageFreeStampCache(IPPage*) {}

int ipAnnotWriteAppearance(IPPage*, IPDict*, const float*, const float*, IPVis*, int, int, float, float)
{
    return appearNotBuilt("ipAnnotWriteAppearance");
}

IPDict* ipDocNewAppearanceDict(IPDoc*, IPStream*, float, float)
{
    appearNotBuilt("ipDocNewAppearanceDict");
    return nullptr;
}

int ipAnnotItemSetIcon(IPPage*, IPAnnotItem*, const char*, const OLKRect*, int)
{
    return appearNotBuilt("ipAnnotItemSetIcon");
}

int ipAnnotItemGetIconName(IPDict*, char* buf, size_t size)
{
    if (buf && size)
        buf[0] = 0;
    return appearNotBuilt("ipAnnotItemGetIconName");
}

int ipAnnotGetIconCode(IPDict*)
{
    return 1;
}

int ipAnnotItemGetIconCode(IPAnnotItem*)
{
    return 1;
}

int ipAnnotHasStandardIcon(IPDict*)
{
    return 0;
}

int ipAnnotItemGetQuad(IPAnnotItem*, OLKQuad*)
{
    return appearNotBuilt("ipAnnotItemGetQuad");
}

int ipAnnotItemGetRect(IPAnnotItem*, OLKRect*)
{
    return 0;
}

float ipAnnotItemGetOpacity(IPAnnotItem*)
{
    return 1.0f;
}

int ipAnnotItemSetOpacity(IPAnnotItem*, float)
{
    return appearNotBuilt("ipAnnotItemSetOpacity");
}

int ipAnnotItemSetScale(IPAnnotItem*, float, float)
{
    return appearNotBuilt("ipAnnotItemSetScale");
}

int ipAnnotItemGetScale(IPAnnotItem*, float* scaleX, float* scaleY)
{
    if (scaleX)
        *scaleX = 1.0f;
    if (scaleY)
        *scaleY = 1.0f;
    return appearNotBuilt("ipAnnotItemGetScale");
}

IPAnnotItem** ipAnnotListGetArray(IPAnnotItem*, int* count)
{
    if (count)
        *count = 0;
    return nullptr;
}

int ipAnnotTransformDisplayList(IPPage* page, IPAnnotItem*, const IPMatrix*)
{
    if (!page)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "Page missing for ipAnnotTransformDisplayList");
    return appearNotBuilt("ipAnnotTransformDisplayList");
}

IPVis* ipPageDrawHighlight(IPPage*, const OLKQuad*, int, const IPGState*, int, float)
{
    appearNotBuilt("ipPageDrawHighlight");
    return nullptr;
}

IPVis* ipAnnotDrawMarkup(IPPage*, IPDict*, int, OLKChain*)
{
    appearNotBuilt("ipAnnotDrawMarkup");
    return nullptr;
}

int ipAnnotItemSetFreeText(IPPage*, IPVis*, IPAnnotItem*, const char16_t*, IPFont*)
{
    return appearNotBuilt("ipAnnotItemSetFreeText");
}

IPVis* ipPageMakeFreeTextGroup(IPPage*, IPAnnotItem*)
{
    appearNotBuilt("ipPageMakeFreeTextGroup");
    return nullptr;
}

IPFont* ipAnnotItemGetAppearanceFont(IPPage*, IPAnnotItem*)
{
    return nullptr;
}

int ipFieldWriteAppearance(IPDoc*, IPPage*, IPDict*, const OLKRect*, IPFont*, const char16_t*, float, const float*)
{
    return appearNotBuilt("ipFieldWriteAppearance");
}
