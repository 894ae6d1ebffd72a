// Unrotation for editing: a chain's galleys are turned upright while the
// chain is laid out, and turned back afterwards. Calls pair and nest; only
// the outermost pair turns anything.
#include "iptlgalley.h"

#include "ipmatrix.h"
#include "ippage.h"
#include "iptline.h"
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

void rotUnrotate(IPVisGalley* g)
{
    IPPage* page = ipTLGalleyGetPage(g);
    if (g->unrotateDepth++ > 0)
        return;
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
    if (g->unrotatedAngle != 0) {
        double angle = g->unrotatedAngle;
        g->unrotatedAngle = 0;
        rotTurn(page ? page : ipTLGalleyGetPage(g), g, angle);
    }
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
