// Deflated stream objects made from a file.
#pragma once
#include "ipfobject.h"

// Deflates the file into a new file beside it, renamed over the original, and
// makes a FlateDecode stream object of it (a new indirect object of the
// document; the file is deleted when the stream's chain is closed). The
// stream, or NULL with the error recorded under the caller's name.
IPStream* _compressFile(IPDoc* doc, const char* path, const char* caller);
