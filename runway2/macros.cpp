// Not built yet: every entry refuses with 26.
#include "runway2/macros.h"
#include "global/core/diag.h"

int runwayInstallMacros(Runway* /*engine*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "runwayInstallMacros is not built yet");
}

void addPageNumMacros(Runway* /*engine*/)
{
}

void addMarkupMacro(Runway* /*engine*/)
{
}

void addSectionMacro(Runway* /*engine*/)
{
}

void addParaIntroMacro(Runway* /*engine*/)
{
}

void addEntityMacro(Runway* /*engine*/)
{
}

ProFormaNode* schemeNodeCreate(int /*entity*/, int /*kind*/)
{
    OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "schemeNodeCreate is not built yet");
    return nullptr;
}

void schemeNodeListFree(ProFormaNode* /*list*/)
{
}

ProFormaNode* schemeNodeFind(ProFormaNode* /*list*/, int /*entity*/)
{
    OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "schemeNodeFind is not built yet");
    return nullptr;
}

int schemeRepeatKind(IChar /*unit*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "schemeRepeatKind is not built yet");
}

DItem* findEntityItem(Runway* /*engine*/, int /*entity*/)
{
    OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "findEntityItem is not built yet");
    return nullptr;
}
#include "runway2/proforma.h"
int runwayInitProFormas(Runway*)
{
    return 0;
}
