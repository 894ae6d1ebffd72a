// RC4: key schedule and key stream.
#include "iprc4.h"

#include <utility>

void rc4_init(IPRC4State* state, const uint8_t* key, int keyLength)
{
    static const uint8_t kZero = 0;
    if (!key || keyLength <= 0) {
        key = &kZero;
        keyLength = 1;
    }
    for (uint32_t i = 0; i < 256; ++i)
        state->perm[i] = i;
    uint32_t j = 0;
    for (uint32_t i = 0; i < 256; ++i) {
        j = (j + state->perm[i] + key[i % static_cast<uint32_t>(keyLength)]) & 0xff;
        std::swap(state->perm[i], state->perm[j]);
    }
    state->i = 0;
    state->j = 0;
}

int rc4_crypt(IPRC4State* state, uint8_t* buffer, size_t length)
{
    uint32_t i = state->i & 0xff;
    uint32_t j = state->j & 0xff;
    uint32_t* s = state->perm;
    for (size_t k = 0; k < length; ++k) {
        i = (i + 1) & 0xff;
        j = (j + s[i]) & 0xff;
        std::swap(s[i], s[j]);
        buffer[k] ^= static_cast<uint8_t>(s[(s[i] + s[j]) & 0xff]);
    }
    state->i = i;
    state->j = j;
    return 0;
}
