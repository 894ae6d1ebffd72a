// SHA-256, SHA-384 and SHA-512 (FIPS 180-4, Nettle's), for the AES-256
// security handler.
#pragma once
#include <cstddef>
#include <cstdint>

#include <nettle/sha2.h>

// A running hash of one of the three kinds. A plain value; scrub it with
// explicit_bzero when it has held key material.
struct IPSha2 {
    union {
        sha256_ctx s256;
        sha512_ctx s512; // SHA-384 too
    } ctx;
    int bits; // 256, 384 or 512
};

// Starts a hash of 256, 384 or 512 bits (anything else is taken as 256).
void ipSha2Init(IPSha2* hash, int bits);
void ipSha2Update(IPSha2* hash, const uint8_t* bytes, size_t length);
// Writes the digest (32, 48 or 64 bytes), scrubs the hash and returns the
// digest's length.
int ipSha2Final(IPSha2* hash, uint8_t* digest);
// The digest of one buffer.
int ipSha2(int bits, const uint8_t* bytes, size_t length, uint8_t* digest);
