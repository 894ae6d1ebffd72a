// Optional content (layers): the document's default configuration, each
// group's state (a private /State value in the group's dictionary; a group
// without one is on), and visibility of groups and membership dictionaries.
// The layer stack of page content records in each group it meets the group
// enclosing it (a private /Parent), through which visibility is inherited.
#pragma once
#include "global/text/istr.h"
#include "ipfobject.h"

// The catalogue's /OCProperties (remembered in the document) and its /D; NULL.
IPDict* ipDocGetOCDefaultConfig(IPDoc* doc);
IPArray* ipDocGetOCOrder(IPDoc* doc);
// Applies /BaseState (to every group of /OCGs and /Order), then /ON, then
// /OFF, so that /OFF wins. Called at open; nothing without a configuration.
void ipDocApplyOCDefaults(IPDoc* doc);
// Puts the state (1 on, 0 off) into the group and counts the change in its document.
void ipOCGSetState(IPDict* group, int state);
// A group's state; a membership dictionary by its members and policy /P
// (AnyOn by default; an unknown policy, or no /OCGs, is hidden); anything else visible.
int ipOCIsVisible(IPDict* dict);
// Visible with every layer that encloses it (true for NULL); a loop of
// enclosing layers ends at the first layer met again.
int ipOCIsVisibleWithParents(IPDict* dict);
// The enclosing layer, or NULL; a dictionary that encloses itself loses the mark.
IPDict* ipOCGetParent(IPDict* dict);
int ipOCMDContainsGroup(IPDict* group, IPDict* membership);
// The group is the dictionary, a member of it, or so for a layer enclosing it.
int ipOCIsWithin(IPDict* group, IPDict* dict);
// /Name as a new string (the caller frees it), "OCMD" without one.
IChar* ipOCGGetName(IPDict* dict);
// /Name as a PDF text string; an empty name changes nothing.
void ipOCGSetName(IPDict* dict, const IChar* name);
// The label of an /Order sub-array (its first element when a string), new, or NULL.
IChar* ipOCOrderGetLabel(IPArray* array);
// The visual layer's visibility question (ipVisSetLayerVisibleHandler).
int ipLayerIsVisible(IPDoc* doc, IPDict* layer);
