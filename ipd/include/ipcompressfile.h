// Deflated stream objects made from a file.
#pragma once
#include "ipfobject.h"

#include <cstddef>

// Deflates the file into a new file beside it, renamed over the original, and
// makes a FlateDecode stream object of it (a new indirect object of the
// document; the file is deleted when the stream's chain is closed). The
// stream, or NULL with the error recorded under the caller's name.
IPStream* _compressFile(IPDoc* doc, const char* path, const char* caller);

// A content file written as plain text, deflated whole (deflateFileNew2) into
// a new temporary file that then takes the content file's name: when that
// name cannot be taken, a new temporary name goes into the path buffer (the
// caller reads the file's name from it afterwards and owns the file). The
// stream object refill, when given, is filled with the data (its other
// dictionary entries stay; filter parameters of its old data go), else a new
// one is made. NULL with the error recorded; NULL without an error for an
// empty content file (nothing to compress).
IPStream* _compressFile(IPDoc* doc, char* path, size_t pathSize, IPStream* refill, const char* caller);

// The stream object (refill, or a new one) over a whole deflated file:
// Length, Filter /FlateDecode, data read from the file, marked as new data;
// added to the document when its dictionary is no object yet. NULL with the
// error.
IPStream* ipStreamFromCompressedFile(IPStream* refill, IPDoc* doc, const char* path);
// The same over a stretch of a file holding several deflated streams.
IPStream* ipStreamFromCompressedStretch(IPStream* refill, IPDoc* doc, const char* path, int64_t offset, int64_t size);
// The same with the data coded by another filter (its name, such as
// "DCTDecode"), which takes no parameters.
IPStream* ipStreamFromFileStretch(
    IPStream* refill, IPDoc* doc, const char* path, int64_t offset, int64_t size, const char* filter);
