// Text undo steps recorded by the page-object tree.
#pragma once

struct IPPage;
struct IPVis;

// Records the step that puts back a galley removed with its group; 0 or the
// error. Records nothing until the text undo layer exists.
int ipTLUndoRecordGalleyDelete(IPPage* page, IPVis* galley);

struct IPSelect;
struct IPUndoInfo;
// Undoes the top group of the store (from its end mark down to its begin
// mark, nested groups included): object steps through ipSelectUndo, their
// results merged into info. 0 or the first failure.
int ipTLUndo(IPSelect* sel, IPUndoInfo* info);
