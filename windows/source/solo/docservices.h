// What the document record reaches outside itself in the running program:
// the layout engine's set-up, the navigation history and the open action,
// the XFA question, the main frame's panes, and the Back and Forward
// commands over the history.
#pragma once

class CTembraSoloDoc;

// Fills the document's services for the program (start-up) and empties
// them again (shut-down).
void installDocumentServices();
void removeDocumentServices();

// The open action of the document performed as a destination (recording
// history); false when it has none.
bool performDocumentOpenAction(CTembraSoloDoc* document);
// A document holding an XFA form asks whether to load the form components;
// "load" marks the document to leave the XFA out when it is saved.
void askAboutXfaForm(CTembraSoloDoc* document);
// Refills (true) or empties (false) the frame's bookmark, layers, comments
// and thumbnail panes, and shows the portfolio pane for a portfolio (hides
// and empties it otherwise, unless a member is being opened).
void refreshDocumentPanes(CTembraSoloDoc* document, bool refill);
