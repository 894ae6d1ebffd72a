// Placeholder bodies: each answers its neutral value until the work behind it lands.
#include "runway2/annot.h"

OLKAnnot* olkDocGetAnnots(OLKDoc* /*doc*/)
{
    return {};
}

OLKAnnot* olkDocReadAnnotItems(Runway* /*engine*/, IPDoc* /*ipDoc*/)
{
    return {};
}

OLKAnnot* olkAnnotJoinLists(OLKAnnot* /*list*/, OLKAnnot* /*engineList*/)
{
    return {};
}

void olkDocAddAnnotItem(OLKDoc* /*doc*/, OLKAnnot* /*item*/)
{
}

void olkDocRemoveAnnotItem(OLKDoc* /*doc*/, OLKAnnot* /*item*/)
{
}

OLKAnnot* olkDocFindAnnotItem(OLKDoc* /*doc*/, IPDict* /*annotation*/)
{
    return {};
}

OLKAnnot* olkAnnotCreate(const char* /*subtype*/, const char* /*range*/, const OLKZoneRect* /*rect*/)
{
    return {};
}

OLKAnnot* olkAnnotCreateForPages(IPName* /*subtype*/, const OLKRect* /*rect*/, int /*first*/, int /*last*/)
{
    return {};
}

OLKAnnot* olkAnnotNew()
{
    return {};
}

int olkAnnotAlter(OLKAnnot* /*item*/, const char* /*range*/, const OLKZoneRect* /*rect*/)
{
    return {};
}

void olkAnnotSetIID(OLKAnnot* /*item*/, const char* /*text*/)
{
}

void olkAnnotSetTarget(OLKAnnot* /*item*/, const char* /*target*/)
{
}

void olkAnnotSetSourcePage(OLKAnnot* /*item*/, int /*page*/)
{
}

int olkAnnotGetSourcePage(const OLKAnnot* /*item*/)
{
    return {};
}

void olkAnnotSetDest(OLKAnnot* /*item*/, int /*sourcePage*/, int /*destPage*/, int /*kind*/)
{
}

void olkAnnotSetDestRect(OLKAnnot* /*item*/, int /*sourcePage*/, int /*destPage*/, const OLKRect* /*rect*/)
{
}

void olkAnnotSetDestPoint(int /*sourcePage*/, int /*destPage*/, OLKAnnot* /*item*/, const OLKPoint* /*point*/, float /*zoom*/, int /*kind*/)
{
}

int olkAnnotWrite(OLKDoc* /*doc*/, OLKAnnot* /*item*/)
{
    return {};
}

void olkAnnotGetInfo(const OLKAnnot* /*item*/, IPName** /*subtype*/, OLKZoneRect* /*rect*/, const OLKRange** /*pages*/, int* /*flags*/)
{
}

IPDict* olkAnnotGetDict(const OLKAnnot* /*item*/)
{
    return {};
}

const OLKRect* olkAnnotGetRect(const OLKAnnot* /*item*/)
{
    return {};
}

const OLKRange* olkAnnotGetRange(const OLKAnnot* /*item*/)
{
    return {};
}

const char* olkAnnotGetActionName(const OLKAnnot* /*item*/)
{
    return {};
}

int olkAnnotIsEditable(const OLKAnnot* /*item*/)
{
    return {};
}

int olkAnnotIsRunwaySubtype(const IPName* /*name*/)
{
    return {};
}

void olkAnnotSetLinkHooks(const OLKAnnotLinkHooks* /*hooks*/)
{
}

void* olkAnnotFindLinkSource(OLKPage* /*page*/, OLKAnnot* /*item*/)
{
    return {};
}

int olkAnnotGetTargetKind(OLKPage* /*page*/, OLKAnnot* /*item*/)
{
    return {};
}

OLKAnnot* olkAnnotFindNext(OLKAnnot* /*item*/, const char* /*subtype*/, int /*page*/, int /*pageCount*/, OLKRect* /*rect*/)
{
    return {};
}

OLKAnnot* olkAnnotNext(const OLKAnnot* /*item*/)
{
    return {};
}

OLKAnnot* olkAnnotPrepend(OLKAnnot* /*list*/, OLKAnnot* /*item*/)
{
    return {};
}

OLKAnnot* olkAnnotRemove(OLKAnnot* /*list*/, OLKAnnot* /*item*/)
{
    return {};
}

OLKAnnot* olkAnnotFreeOne(OLKAnnot* /*item*/)
{
    return {};
}

void olkAnnotFreeList(OLKAnnot* /*list*/)
{
}
