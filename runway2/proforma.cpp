// The engine's pro formas: the records, their names, schemes and node lists.
#include "runway2/proforma.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/text/istr.h"
#include "runway2/runway.h"

#include <cstdlib>
#include <cstring>

namespace {

// Keeps the engine's table of pro formas, where an id is simply the index of a record. Creation
// fills the next entry, and the accessors look the id up through one range check and record an
// error when it fails. Each record owns its name, scheme, extra block and nodes, so the pointers
// handed out stay the record's property. Setting a scheme only stores its text; nodes are added
// separately.
const char kStoryName[] = "Story";
// One slot of the table stays unused.
const int kProFormaLimit = RUNWAY_MAX_PRO_FORMAS - 1;

// Null for a null engine or an id outside 0 to proFormaCount - 1, so callers need this one test
// only.
ProForma* proFormaAt(const Runway* engine, int id)
{
    return engine && id >= 0 && id < engine->proFormaCount ? engine->proFormas[id] : nullptr;
}

void freeProFormaNodes(ProForma* proForma)
{
    ProFormaNode* node = proForma->nodes;
    while (node) {
        // The link is read before the node that holds it is freed.
        ProFormaNode* next = node->next;
        std::free(node);
        node = next;
    }
    proForma->nodes = nullptr;
}

} // namespace

int olkProFormaCreate(Runway* engine)
{
    if (!engine) {
        OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "Runway NULL for olkProFormaCreate");
        return -1;
    }
    // A repeated call returns the existing id, which equals the index because ids are given out
    // from the count.
    for (int i = 0; i < engine->proFormaCount; i++)
        if (std::strcmp(engine->proFormas[i]->name, kStoryName) == 0)
            return i;
    if (engine->proFormaCount >= kProFormaLimit) {
        OLK_SET_ERROR(OLK_E_LIMIT, "Too many proFormas");
        return -1;
    }
    auto* proForma = static_cast<ProForma*>(olkcalloc(sizeof(ProForma), "ProForma"));
    if (proForma)
        proForma->name = static_cast<char*>(olkmalloc(sizeof kStoryName, "ProForma"));
    if (!proForma || !proForma->name) {
        std::free(proForma);
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "No memory for new proForma");
        return -1;
    }
    std::memcpy(proForma->name, kStoryName, sizeof kStoryName);
    proForma->id = engine->proFormaCount;
    engine->proFormas[engine->proFormaCount++] = proForma;
    return proForma->id;
}

const char* olkProFormaGetName(Runway* engine, int id)
{
    ProForma* proForma = proFormaAt(engine, id);
    if (!proForma) {
        OLK_SET_ERROR(OLK_E_RANGE, "ProForma id out of range");
        return nullptr;
    }
    return proForma->name;
}

int olkProFormaGetScheme(Runway* engine, int id, const IChar** scheme)
{
    ProForma* proForma = proFormaAt(engine, id);
    if (!proForma)
        return OLK_SET_ERROR(OLK_E_RANGE, "ProForma id out of range");
    // A null out pointer turns the call into a mere check of the id.
    if (scheme)
        *scheme = proForma->scheme;
    return 0;
}

int olkProFormaSetScheme(Runway* engine, int id, const IChar* scheme)
{
    ProForma* proForma = proFormaAt(engine, id);
    if (!proForma)
        return OLK_SET_ERROR(OLK_E_RANGE, "ProForma id out of range");
    IChar* copy = nullptr;
    if (scheme) {
        // Copied before the old text is freed: a failed copy leaves the old scheme in place, and
        // passing the record's own scheme works. A null scheme clears it.
        copy = istrdup(scheme);
        if (!copy)
            return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "ProForma scheme");
    }
    std::free(proForma->scheme);
    proForma->scheme = copy;
    return 0;
}

int olkProFormaAddNode(Runway* engine, int id, ProFormaNode* node)
{
    ProForma* proForma = proFormaAt(engine, id);
    if (!proForma)
        return OLK_SET_ERROR(OLK_E_RANGE, "Invalid ProForma id");
    if (node) {
        // Adding A, B, then C lists C, B, A, so nodes wanted in scheme order are added last one
        // first.
        node->next = proForma->nodes;
        proForma->nodes = node;
    }
    return 0;
}

ProFormaNode* olkProFormaGetNodes(Runway* engine, int id)
{
    ProForma* proForma = proFormaAt(engine, id);
    if (!proForma) {
        OLK_SET_ERROR(OLK_E_RANGE, "Invalid proforma id");
        return nullptr;
    }
    return proForma->nodes;
}

// Leaves the engine's table alone, so the entry pointing here must not be used afterwards.
void olkProFormaFree(ProForma* proForma)
{
    if (!proForma)
        return;
    freeProFormaNodes(proForma);
    std::free(proForma->scheme);
    std::free(proForma->extra);
    std::free(proForma->name);
    std::free(proForma);
}
