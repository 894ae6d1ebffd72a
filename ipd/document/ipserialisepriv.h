// Helpers shared by the modules of the writer; not part of the library's interface.
#pragma once
#include "ipserialise.h"

struct IPString;

namespace szpriv {

// Bytes straight to the output (no line buffer); counts the position and
// remembers the first failed write.
void rawWrite(SerialisationInfo* job, const void* data, size_t n);
// One piece of text through the 80-column line buffer.
void piece(SerialisationInfo* job, const char* text, size_t n);
void piece(SerialisationInfo* job, const char* text);
void pieceInt(SerialisationInfo* job, int64_t value);
// Writes the value; top is set for the value of an indirect object (a
// dictionary or stream is then written in full, not as its reference).
int writeValue(SerialisationInfo* job, const IPObj* value, int depth, bool top);
// Whether a reference can be written as such (else it is written as null).
bool refWritable(IPDoc* doc, uint32_t ref);
// Records the first failure of an object in the job (code and message).
void noteFailure(SerialisationInfo* job, int code);

// Redaction of a string's bytes: a new heap buffer with every redaction text
// replaced by "XXXX" (in the string's own encoding), its length in *outLength;
// NULL when nothing was replaced (or no memory).
char* redactBytes(const SerialisationInfo* job, const char* bytes, int length, int* outLength);
// Whether decoded stream data hold one of the job's redaction texts.
bool dataHoldRedaction(const SerialisationInfo* job, const uint8_t* data, size_t length);

} // namespace szpriv
