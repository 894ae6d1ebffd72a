// The eexec decryption feed: the encrypted part of a Type 1 font program,
// deciphered byte by byte from the feed below it so that the interpreter
// reads plain program text.
#pragma once
#include <cstdint>

struct IPFeed;

#define IP_FEED_KIND_EEXEC 12
#define IP_EEXEC_KEY 55665
#define IP_CHARSTRING_KEY 4330

// One decryption step: the plain byte of cipher byte c; *r advances.
uint8_t ipEExecDecrypt(uint8_t c, uint16_t* r);
// A feed delivering at most limit plain bytes (0 or less: none) of the
// program whose first four cipher bytes are given (they only advance the
// key). With hex set the source holds the cipher bytes as hexadecimal digits
// with white space between them. NULL when memory runs out. Closing it frees
// only its own record, never the source.
IPFeed* ipEExecFeedCreate(IPFeed* source, const uint8_t first[4], int64_t limit, int hex);
