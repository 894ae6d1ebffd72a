// The keywords this layer adds to the interpreter's table at start-up.
// The text operators of page content.
#include "ipd.h"
#include "ipoperators.h"
#include "ipregister.h"
#include "ipselect.h"
#include "iptlchain.h"
#include "iptlclip.h"
#include "iptldecorate.h"
#include "iptlgalley.h"
#include "iptllist.h"
#include "iptlreflow.h"
#include "iptltab.h"
#include "iptlundo.h"
#include "ipvisual.h"

namespace {

using namespace ipkinds;

const IPKeyword kKeywords[] = {
    {"BT", ipOpBT, CON},
    {"d0", ipOpD0, CON},
    {"d1", ipOpD1, CON},
    {"ET", ipOpET, CON},
    {"Tc", ipOpTc, CON},
    {"Td", ipOpTd, CON},
    {"TD", ipOpTD, CON},
    {"Tf", ipOpTf, CON},
    {"Tj", ipOpTj, CON},
    {"TJ", ipOpTJ, CON},
    {"TL", ipOpTL, CON},
    {"Tm", ipOpTm, CON},
    {"Tr", ipOpTr, CON},
    {"Ts", ipOpTs, CON},
    {"Tw", ipOpTw, CON},
    {"Tz", ipOpTz, CON},
    {"T*", ipOpTStar, CON},
    {"'", ipOpQuote, CON},
    {"\"", ipOpDoubleQuote, CON},
};

// The galley, undo and decoration layers' share of copying and removing objects.
const IPVisTextHooks kTextHooks = {
    ipTLGalleyCopy, ipTLGalleyRelease, ipTLUndoRecordGalleyDelete, ipTDDup, ipTLGalleyApplyMatrix, ipTLGalleyResizeBox,
    ipTLRemoveTextClip};

} // namespace

int ipTextRegister()
{
    ipVisSetTextHooks(&kTextHooks);
    ipSelectSetGroupReplay(ipTLUndo);
    // A text undo lays its line out in place or reflows its chain.
    ipTLSetUndoLayoutHook(ipTLUndoLayout);
    // Undoing a new text box takes it away.
    ipTLSetUndoStepHook(TL_STEP_NEW_GALLEY, ipTLUndoNewGalley);
    ipTLSetUndoStepHook(TL_STEP_TAB_STOP, ipTLUndoTabStop);
    // Line breaking finds tab stops and fills leaders.
    ipTLRegisterTabHooks();
    ipTLSetUndoStepHook(TL_STEP_LIST_LEVEL, ipTLUndoListLevel);
    // Copying text as HTML marks underlined characters.
    ipTLSetUnderlineTest(ipTextHasUnderline);
    return ipKeywordRegisterTable(kKeywords);
}
