// Text undo steps recorded by the page-object tree.
#pragma once

struct IPPage;
struct IPVis;

// Records the step that puts back a galley removed with its group; 0 or the
// error. Records nothing until the text undo layer exists.
int ipTLUndoRecordGalleyDelete(IPPage* page, IPVis* galley);
