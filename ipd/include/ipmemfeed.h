// Memory feeds: a feed over the bytes of an IPString (kind 14).
#pragma once
#include "global/core/olktypes.h"

struct IPFeed;
struct IPString;

#define IP_FEED_KIND_MEMORY 14

// A feed over the string's bytes: getc delivers them in order and -1 after the
// last; reset returns to the first byte; with owns set the string (a heap
// string) is freed when the feed is closed. NULL when memory runs out.
IPFeed* ipMemFeedCreate(IPString* string, int owns);
// A feed over a heap copy of the bytes, which it owns. NULL for more than
// 2 GiB - 64 bytes or when memory runs out.
IPFeed* ipMemFeedCreateBytes(const void* bytes, size_t n);
