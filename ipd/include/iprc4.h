// The RC4 stream cipher (Nettle's ARCFOUR). The state is a plain value: copy
// it to keep a position in the key stream (the file feed restores its initial
// copy on every reset).
#pragma once
#include "global/core/olktypes.h"

#include <nettle/arcfour.h>

#include <type_traits>

struct IPRC4State {
    arcfour_ctx ctx; // the permutation and the two indices
};
static_assert(std::is_trivially_copyable<IPRC4State>::value, "copied and scrubbed as bytes");

// The key schedule over keyLength bytes (a length of 0 counts as one zero byte;
// past 256 bytes a key adds nothing to the schedule).
void rc4_init(IPRC4State* state, const uint8_t* key, int keyLength);
// XORs the buffer in place with the key stream, continuing from the state;
// encryption and decryption are the same operation. Returns 0.
int rc4_crypt(IPRC4State* state, uint8_t* buffer, size_t length);
