// Text undo: saving text records and recording the steps of line and galley
// edits on the document's undo store.
#include "iptlundo.h"

#include "global/core/diag.h"
#include "ipselect.h"

int ipTLUndoSave(IPSelect*, IPVis*, const void*, int, int, int) { return 0; }
int ipTLUndoSaveCharSpaces(IPSelect*, const TLUndoCharSpace*, int) { return 0; }
int ipTLUndoSaveHorizScales(IPSelect*, const TLUndoHorizScale*, int) { return 0; }
int ipTLUndoSaveTextRun(IPSelect*, IPVisText*) { return 0; }
int ipTLRecordReflow(const TLSelection*, int) { return 0; }
int ipTLRecordReflowLine(TLine*) { return 0; }
int ipTLRecordEdit(int, TLine*, int, IPVis*) { return 0; }
int ipTLRecordSnapShot(IPVis*, int) { return 0; }
int ipTLRecordChainSnapShots(TLine*) { return 0; }
int ipTLRecordChainSnapShotsForce(TLine*) { return 0; }
int ipTLRecordSelection(const TLSelection*) { return 0; }
int ipTLRecordCaret(TLine*, int) { return 0; }
int ipTLRecordGalleyBBox(IPSelect*, IPVis*) { return 0; }
int ipTLRecordGalleyLink(TLine*, TLine*) { return 0; }
int ipTLRecordMakeSpares(TLine*, TLine*) { return 0; }
int ipTLRecordSplitGalleys(TLine*, TLine*) { return 0; }
int ipTLRecordJoinGalleys(TLine*) { return 0; }
int ipTLRecordVAlign(IPVis*) { return 0; }
int ipTLRecordTabStop(TLine*, void*, float, int, int) { return 0; }
int ipTLRecordIndent(TLine*, float) { return 0; }
int ipTLRecordListLevel(TLine*, int, int) { return 0; }
