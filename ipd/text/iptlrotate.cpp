// Unrotation for editing: a chain's galleys are turned upright while the
// chain is laid out, and turned back afterwards. Calls pair and nest; only
// the outermost pair turns anything.
#include "iptlgalley.h"

#include "ipmatrix.h"
#include "ippage.h"
#include "iptline.h"
#include "iptlpage.h"
#include "ipvisual.h"

#include <cmath>
#include <vector>

namespace {

// The galleys of the chain, each once, in chain order.
std::vector<IPVisGalley*> rotChainGalleys(TLine* line)
{
    std::vector<IPVisGalley*> list;
    IPVisGalley* current = nullptr;
    long n = 0;
    for (TLine* l = ipTLGetFirst(line); l && n < 10000000; l = l->next, n++) {
        IPVisGalley* g = ipTLGalleyOf(l->galley);
        if (!g || g == current)
            continue;
        current = g;
        bool seen = false;
        for (IPVisGalley* s : list)
            seen = seen || s == g;
        if (!seen)
            list.push_back(g);
    }
    return list;
}

// Turns the galley and its lines by degrees about the page origin.
void rotTurn(IPPage* page, IPVisGalley* g, double degrees)
{
    IPMatrix m;
    OLKPoint origin = {0, 0};
    ipMatrixMakeRotation(&m, degToRad(degrees), &origin);
    ipTLGalleyTransform(page, g, 1.0f, &m);
}

// Every galley of the page takes its line boxes, limits and baselines in the
// page's current display space.
void rotRemeasurePage(IPPage* page)
{
    IPMatrix identity;
    ipMatrixSetIdentity(&identity);
    for (Galley* e = page->galleys; e; e = e->next)
        if (IPVis* galley = ipTLGalleyOfEntry(e))
            if (ipTLGalleyGetFirstLine(galley))
                ipTLGalleyTransform(page, galley, 1.0f, &identity);
}

// A page shown turned (Rotate) is laid out as it is stored: text upright on
// the page is upright for the layout, whose boxes are display-space. The
// first galley laid out holds the rotation record back; the last one
// released puts it back.
void rotHoldPage(IPPage* page)
{
    if (!page)
        return;
    if (page->rotationHolds++ > 0)
        return;
    if (page->rotation && page->rotation->code != 0) {
        page->heldRotation = page->rotation;
        page->rotation = nullptr;
        rotRemeasurePage(page);
    }
}

void rotReleasePage(IPPage* page)
{
    if (!page || page->rotationHolds <= 0)
        return;
    if (--page->rotationHolds > 0)
        return;
    if (page->heldRotation) {
        page->rotation = page->heldRotation;
        page->heldRotation = nullptr;
        rotRemeasurePage(page);
    }
}

void rotUnrotate(IPVisGalley* g)
{
    IPPage* page = ipTLGalleyGetPage(g);
    if (g->unrotateDepth++ > 0)
        return;
    rotHoldPage(page);
    if (g->unrotatedAngle == 0) {
        double angle = quadGetAngle(&g->quad);
        if (std::isfinite(angle) && std::fabs(angle) >= 1.0) {
            g->unrotatedAngle = angle;
            rotTurn(page, g, -angle);
        }
    }
}

void rotRerotate(IPPage* page, IPVisGalley* g)
{
    if (g->unrotateDepth <= 0) {
        g->unrotateDepth = 0;
        return;
    }
    if (--g->unrotateDepth > 0)
        return;
    if (!page)
        page = ipTLGalleyGetPage(g);
    if (g->unrotatedAngle != 0) {
        double angle = g->unrotatedAngle;
        g->unrotatedAngle = 0;
        rotTurn(page, g, angle);
    }
    rotReleasePage(page);
}

} // namespace

void ipTLChainUnrotate(TLine* line)
{
    for (IPVisGalley* g : rotChainGalleys(line))
        rotUnrotate(g);
}

void ipTLChainRerotate(TLine* line)
{
    for (IPVisGalley* g : rotChainGalleys(line))
        rotRerotate(nullptr, g);
}

void ipTLGalleyRerotate(IPPage* page, IPVis* galley)
{
    if (IPVisGalley* g = ipTLGalleyOf(galley))
        rotRerotate(page, g);
}
