// What each layer of the PDF library plugs into the layers below it when a
// thread starts the library: its keywords into the interpreter's table and its
// handlers into the hooks of lower layers. Only the start-up file (ipd.cpp)
// calls these, bottom layer first; each returns 0 or an error code.
#pragma once

int ipObjectsRegister();
int ipGraphicsRegister();
int ipVisualRegister();
int ipFontsRegister();
int ipTextRegister();
int ipDocumentRegister();
