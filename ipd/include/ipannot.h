// A page's annotations as the annotation layer keeps them.
#pragma once

struct IPPage;

// Clears each annotation item of the page (a page that is deleted). The
// annotation layer keeps no items yet: nothing to clear.
void ipPageClearAnnots(IPPage* page);
