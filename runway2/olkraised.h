// Raised characters the page analysis set apart, given back to their lines
// before the page's text boxes are built.
#pragma once

struct OLKPage;

// A galley of one short line of smaller characters standing raised just
// after the end of a line of another galley (its foot above the line's foot
// by a quarter of the line's size but below the line's top, its start
// within half that size of the line's last word's end) is a superscript the
// analysis took apart: its words join that line marked raised, and the
// galley is emptied, so it makes no box of its own. Upright text only. The
// number of galleys emptied.
int olkGalleysJoinRaised(OLKPage* page);
