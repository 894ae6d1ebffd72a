// Start-up and shut-down of the PDF library on the calling thread, counted by
// level. The one file that names every layer: it builds the thread's record and
// lets each layer register its keywords and handlers, bottom first.
#include "ipd.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "global/core/olkthreads.h"
#include "ipfontunicode.h"
#include "ipfreetype.h"
#include "ipnametree.h"
#include "ipregister.h"
#include "ipsettings.h"

#include <cstdlib>
#include <initializer_list>

namespace {

void freeGlobal(IPGlobal* g)
{
    if (!g)
        return;
    ipSettingsRelease(g);
    if (g->freeType)
        ipFreeTypeDone(g->freeType);
    g->freeType = nullptr;
    if (g->lock)
        olkLockFree(g->lock);
    if (g->lock2)
        olkLockFree(g->lock2);
    olkChainFree(g->arena);
    std::free(g);
}

// Nothing escapes a failed start: the thread is left uninitialised.
int failInit(IPGlobal* g)
{
    OLKErrorState failure;
    olkErrorOr(OLK_E_OUT_OF_MEMORY);
    olkErrorSave(&failure);
    freeGlobal(g);
    ipLibrarySetRecord(nullptr, 0);
    return olkErrorRestore(&failure);
}

} // namespace

int ipdCreateThreadKeys()
{
    return 0;
}

void ipdDeleteThreadKeys() { }

int ipdInit()
{
    // Under a loan the record is the owner's: it is neither started again nor
    // counted.
    if (ipdBorrowingRecord())
        return 0;
    if (IPGlobal* running = ipGetGlobal()) {
        ipLibrarySetRecord(running, ipdGetLevel() + 1);
        return 0;
    }
    auto* g = static_cast<IPGlobal*>(olkcalloc(sizeof(IPGlobal), "ipdInit"));
    if (!g)
        return olkGetError();
    ipLibrarySetRecord(g, 1);
    g->lock = olkLockCreate("ipglobal");
    if (!g->lock)
        return failInit(g);
    g->justifySearch = 1;
    g->arena = olkChainCreate(0x10000);
    if (!g->arena)
        return failInit(g);
    if (ipSettingsCreateColours(g) != 0)
        return failInit(g);
    g->defaultFontName[0] = 0;
    // A FreeType that is too old is refused with its error recorded; the
    // library still starts, without font rendering.
    g->freeType = ipFreeTypeInit();
    ipSettingsSetDefaults(g);
    if (!ipNameTreeCreate())
        return failInit(g);
    // Every layer plugs its keywords and handlers in, the bottom one first.
    for (int (*registerLayer)() : {ipObjectsRegister, ipGraphicsRegister, ipVisualRegister,
             ipFontsRegister, ipTextRegister, ipDocumentRegister}) {
        if (registerLayer() != 0)
            return failInit(g);
    }
    if (ipPdfDocTablesBuild() != 0)
        return failInit(g);
    return 0;
}

void ipdTerm()
{
    if (ipdBorrowingRecord())
        return;
    int level = ipdGetLevel();
    if (level <= 0)
        return;
    IPGlobal* g = ipGetGlobal();
    if (level > 1) {
        ipLibrarySetRecord(g, level - 1);
        return;
    }
    ipLibrarySetRecord(nullptr, 0);
    freeGlobal(g);
}

