// RC4 through Nettle's ARCFOUR.
#include "iprc4.h"

#include "ipnettleapi.h"

void rc4_init(IPRC4State* state, const uint8_t* key, int keyLength)
{
    // Nettle takes 1 to 256 key bytes. The schedule reads key[i mod length]
    // for i below 256 only, so a longer key is its first 256 bytes, and an
    // empty one is taken as a single zero byte as before.
    static const uint8_t kZero = 0;
    if (!key || keyLength <= 0) {
        key = &kZero;
        keyLength = 1;
    }
    size_t length = keyLength > ARCFOUR_MAX_KEY_SIZE ? ARCFOUR_MAX_KEY_SIZE : static_cast<size_t>(keyLength);
    arcfour_set_key(&state->ctx, length, key);
}

int rc4_crypt(IPRC4State* state, uint8_t* buffer, size_t length)
{
    if (buffer && length)
        arcfour_crypt(&state->ctx, length, buffer, buffer);
    return 0;
}
