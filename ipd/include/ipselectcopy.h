// Copying and pasting page objects. A copy is a chain of heap copies of the
// selected objects kept in the selection (an object under a clipping path is
// copied inside a copy of its Clip group, with the clipping path first); it
// can also be written as a one-page PDF, the clipboard file, which another
// process pastes. Pasting puts the copy or the file's objects on a page,
// selects them, places them and records the "paste" undo step.
#pragma once
#include "global/geometry/quad.h"

struct IPSelect;
struct IPVis;
struct IPGState;

// Placement modes of a paste.
enum : int {
    IP_PASTE_KEEP = 0, // the same place relative to the crop box
    IP_PASTE_CENTRE = 1, // centred in the target rectangle (clipped to the crop box)
};

// The name of the clipboard file in this process's private temporary folder.
#define IP_CLIPBOARD_NAME "quarnClipboard"

// Replaces the copied chain with a copy of the selection on the loaded page.
// With a path buffer (512 bytes) the clipboard file is written too and its
// name put there; a failure to write it is returned, the in-memory copy
// staying valid. Nothing selected: the thread's current code, nothing changes.
int ipSelectCopy(IPSelect* sel, int pageIndex, char* path, int exportFlag);
// The selected objects of the loaded page as a one-page PDF (the flag is the
// save option); nothing happens without a selection. 0 or the error.
int ipSelectWriteObjectsToPDF(IPSelect* sel, int pageIndex, const char* path, int exportFlag);
// The same, loading the page first (saving a selection as a PDF).
int ipSelectSaveObjectsAsPDF(IPSelect* sel, int pageIndex, const char* path, int exportFlag);
int ipSelectHasCopy(const IPSelect* sel);
// Pastes the copied chain (path NULL) or the first page of a clipboard file
// onto the loaded page and selects what was pasted. *mode (IP_PASTE_*) may
// be changed: a copy from another page with the same crop box keeps its
// place. target (may be NULL) is clipped to the crop box in centre mode.
// pastedBounds gets the pasted objects' box, sourceBounds (files only) their
// box in the file. 0 or the error.
int ipSelectPasteClipboard(IPSelect* sel, int pageIndex, const char* path, OLKRect* target, OLKRect* pastedBounds,
    IPGState* state, int* mode, OLKRect* sourceBounds);
// Frees every copy of a chain, deeply.
void ipVisChainFree(IPVis* first);
// Frees one heap copy; a group's children go along when the group owns them
// (Select, Shade, Form, Text, Arrows, Border, Signature) or when deep.
void ipVisCopyFree(IPVis* copy, int deep);
