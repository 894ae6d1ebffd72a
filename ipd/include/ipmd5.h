// The MD5 message digest (RFC 1321, Nettle's). Feed bytes with update, then
// finalize once; the digest is then available as raw bytes or as lower-case
// hex text.
#pragma once
#include "global/core/olktypes.h"

#include <nettle/md5.h>

class MD5
{
public:
    MD5();
    // Starts a new digest (the object can be reused after finalize).
    void init();
    // Adds bytes; after finalize it complains on stderr and changes nothing.
    void update(const uint8_t* input, size_t length);
    void update(const char* input, size_t length);
    // Pads, stores the digest and clears the running state. Only once per init.
    // Without the cipher library nothing is stored (error 26 is recorded) and
    // the object stays unfinalised.
    void finalize();
    // A new 16-byte block holding the digest (free() it); NULL before finalize.
    uint8_t* raw_digest() const;
    // A new 33-byte text of the digest in lower-case hex (free() it); NULL before finalize.
    char* hex_digest() const;

private:
    md5_ctx ctx_;
    uint8_t digest_[16];
    bool finalized_;
};
