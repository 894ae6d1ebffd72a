// Font character-set audit and its HTML report.
#include "ipcharset.h"

#include "global/core/diag.h"
#include "global/core/olkerrors.h"

#include <cstdlib>
#include <new>

IPFontAudit* ipFontAuditCreate(int count)
{
    if (count < 1) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "ipFontAuditCreate");
        return nullptr;
    }
    auto* records = new (std::nothrow) IPFontAudit[static_cast<size_t>(count)];
    if (!records)
        OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "ipFontAuditCreate");
    return records;
}

void ipFontAuditFree(IPFontAudit* records, int count)
{
    (void)count;
    delete[] records;
}

int ipFontAuditHasMissing(const IPFontAudit* records, int count)
{
    for (int i = 0; records && i < count; i++)
        if (!records[i].missing.empty())
            return 1;
    return 0;
}

IPFontAudit* ipFontAuditNextMissing(IPFontAudit* records, int count, int* position)
{
    for (int i = position ? *position : 0; records && i < count; i++)
        if (!records[i].missing.empty()) {
            if (position)
                *position = i + 1;
            return &records[i];
        }
    if (position)
        *position = 0;
    return nullptr;
}

IPFontAudit* ipDocCheckFontsCharSets(
    IPDoc*, int* count, const char*, IPFont**, int, int, int* error)
{
    if (count)
        *count = 0;
    if (error)
        *error = 0;
    return nullptr;
}

int ipFontAuditFamily(const IPFontAuditContext*, IPDoc*, IPFontAudit*)
{
    return 0;
}

uint8_t* loadCharacterSetForFlightCheck(const char*, int* count)
{
    if (count)
        *count = 0;
    return nullptr;
}

IChar* loadCharacterSetFromPDF(const char*, int* count)
{
    if (count)
        *count = 0;
    return nullptr;
}

int ipFontIsEmbedded(IPDoc*, IPFont*)
{
    return 0;
}

int ipFontSameFamilyName(const char*, const char*)
{
    return 0;
}

int ipFontSameFamilyNameW(const IChar*, const IChar*)
{
    return 0;
}

int ipFontFamilyIsInstalled(IPDoc*, const char*)
{
    return 0;
}

IPReport* ipReportOpen(const char*, const char*)
{
    return nullptr;
}

void ipFontAuditWriteReport(const IPFontAudit*, int, FILE*, const IPFontAuditToken*, int, const IPFontAudit*,
    int, int, const char* const*, int)
{
}

int ipReportClose(IPReport* report)
{
    delete report;
    return 0;
}
