// Whole-file zlib compression: a content file deflated into another file.
#pragma once

// Deflates the source file into the destination (zlib format, default
// level), holding both in memory: the output buffer starts at the source's
// size and is doubled, compression starting again, until everything fits.
// An empty source clears the error and creates no destination: 0. A missing
// source gives the open's error 5. Otherwise 0, or 11 "deflate read error" (short read),
// 5 "deflate init error" / "deflate error", 11 "deflate end error",
// the open's error for the destination, 11 "deflate write error".
int deflateFileNew2(const char* source, const char* destination);
