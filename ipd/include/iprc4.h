// The RC4 stream cipher. The state is a plain value: copy it to keep a
// position in the key stream (the file feed restores its initial copy on every
// reset).
#pragma once
#include "global/core/olktypes.h"

struct IPRC4State {
    uint32_t perm[256]; // a permutation of the byte values
    uint32_t i;
    uint32_t j;
};
static_assert(sizeof(IPRC4State) == 1032, "256 words and two indices");

// The key schedule over keyLength bytes (a length of 0 counts as one zero byte).
void rc4_init(IPRC4State* state, const uint8_t* key, int keyLength);
// XORs the buffer in place with the key stream, continuing from the state;
// encryption and decryption are the same operation. Returns 0.
int rc4_crypt(IPRC4State* state, uint8_t* buffer, size_t length);
