// The keywords this layer adds to the interpreter's table at start-up.
// The graphics-state operators, Do and the marked-content operators.
#include "ipd.h"
#include "ipannot.h"
#include "ipcolourarray.h"
#include "ipdocinfo.h"
#include "ipdocfontlist.h"
#include "ipfannot.h"
#include "ipform.h"
#include "ipguides.h"
#include "iplayers.h"
#include "ippage.h"
#include "ipoperators.h"
#include "ipregister.h"
#include "ipselect.h"
#include "ipstyle.h"
#include "iptag.h"
#include "iptlgalley.h"
#include "iptllist.h"
#include "iptranslateflightcheck.h"
#include "ipvisual.h"

namespace {

using namespace ipkinds;

const IPKeyword kKeywords[] = {
    {"BDC", ipOpBDC, CON},
    {"BMC", ipOpBMC, CON},
    {"d", ipfSetDash, CON},
    {"Do", ipfDo, CON},
    {"DP", ipOpDP, CON},
    {"EMC", ipOpEMC, CON},
    {"gs", ipfSetExtGState, CON},
    {"i", ipfSetFlatness, CON},
    {"j", ipfSetLineJoin, CON},
    {"J", ipfSetLineCap, CON},
    {"M", ipfSetMitreLimit, CON},
    {"MP", ipOpMP, CON},
    {"ri", ipfSetRenderingIntent, CON},
    {"w", ipfSetLineWidth, CON},
};

// Undoing page rotations and resizes reaches pages through the document.
const IPUndoPageOps kUndoPageOps = {ipDocLoadPage, ipPageRelease, ipPageSetRotate, ipPageRestoreBoxes};

// Styles inherit from structure elements' Layout attributes, take galley ids
// from the document and name colours by the document's swatches.
const IPStyleDocHooks kStyleDocHooks = {ipTagGetAttribute, ipDocNextGalleyId, ipDocFindColourId, ipDocGetColourById};

// A growing text box measures in the displayed page and lengthens the page.
const IPTLGalleyPageOps kGalleyPageOps = {ipPageGetMatrix, ipPageResize, ipPageGetFirstVisObj};

// A detected bullet is kept as drawn in a form of its own.
const IPTLListFormOps kListFormOps = {ipFormWrapObject, ipFormReadContent};

} // namespace

int ipDocumentRegister()
{
    ipSelectSetPageOps(&kUndoPageOps);
    // Objects on a layer are drawn while the layer and those enclosing it are on.
    ipVisSetLayerVisibleHandler(ipLayerIsVisible);
    // A moved guide path writes its new place into the page's guide arrays.
    ipVisSetGuideMovedHandler(ipPageGuideMoved);
    // A deleted page's annotation items, which this layer reads, go with it.
    ipAnnotSetClearHandler(ipPageFreeAnnotItems);
    // The document font list is built by walking pages, which this layer loads.
    ipDocRegisterFontList();
    ipStyleSetDocHooks(&kStyleDocHooks);
    ipTLSetGalleyPageOps(&kGalleyPageOps);
    ipTLSetListFormOps(&kListFormOps);
    // The translation import audits the fonts of the translated text against
    // the characters it needs, which takes the document's fonts and audit.
    ipTranslateFlightCheckRegister();
    return ipKeywordRegisterTable(kKeywords);
}
