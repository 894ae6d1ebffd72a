// SHA-256, SHA-384 and SHA-512 through Nettle.
#include "ipsha2.h"

#include "ipnettleapi.h"

#include <cstring>
#include <string.h>

// Hashes bytes with SHA-256, SHA-384 or SHA-512 through one context, whose bits field picks the
// Nettle state and call at every step. Callers run the init, then updates in any number, then the
// final, which writes bits / 8 bytes and returns that count; ipSha2 does all three for one buffer.
// An unsupported width counts as 256.
void ipSha2Init(IPSha2* hash, int bits)
{
    if (!hash)
        return;
    std::memset(hash, 0, sizeof *hash);
    hash->bits = bits == 384 || bits == 512 ? bits : 256;
    if (hash->bits == 256)
        sha256_init(&hash->ctx.s256);
    else if (hash->bits == 384)
        sha384_init(&hash->ctx.s512);
    else
        sha512_init(&hash->ctx.s512);
}

void ipSha2Update(IPSha2* hash, const uint8_t* bytes, size_t length)
{
    if (!hash || !bytes || !length)
        return;
    if (hash->bits == 256)
        sha256_update(&hash->ctx.s256, length, bytes);
    else
        sha512_update(&hash->ctx.s512, length, bytes); // SHA-384's update too
}

int ipSha2Final(IPSha2* hash, uint8_t* digest)
{
    if (!hash || !digest || (hash->bits != 256 && hash->bits != 384 && hash->bits != 512))
        return 0; // not started, or already finished
    int out = hash->bits / 8;
    if (hash->bits == 256)
        sha256_digest(&hash->ctx.s256, SHA256_DIGEST_SIZE, digest);
    else if (hash->bits == 384)
        sha384_digest(&hash->ctx.s512, SHA384_DIGEST_SIZE, digest);
    else
        sha512_digest(&hash->ctx.s512, SHA512_DIGEST_SIZE, digest);
    // Clearing the context also sets bits to 0, so a second final returns 0.
    explicit_bzero(hash, sizeof *hash);
    return out;
}

int ipSha2(int bits, const uint8_t* bytes, size_t length, uint8_t* digest)
{
    IPSha2 hash;
    ipSha2Init(&hash, bits);
    ipSha2Update(&hash, bytes, length);
    return ipSha2Final(&hash, digest);
}
