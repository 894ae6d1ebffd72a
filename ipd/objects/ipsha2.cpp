// SHA-2 from FIPS 180-4: SHA-256 works on 64-byte blocks of 32-bit words,
// SHA-384 and SHA-512 on 128-byte blocks of 64-bit words; SHA-384 is SHA-512
// with other initial values and a shorter digest.
#include "ipsha2.h"

#include <cstring>
#include <string.h>

namespace {

const uint32_t kK256[64]
    = {0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

const uint64_t kK512[80]
    = {0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc, 0x3956c25bf348b538,
        0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118, 0xd807aa98a3030242, 0x12835b0145706fbe,
        0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2, 0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235,
        0xc19bf174cf692694, 0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
        0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5, 0x983e5152ee66dfab,
        0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4, 0xc6e00bf33da88fc2, 0xd5a79147930aa725,
        0x06ca6351e003826f, 0x142929670a0e6e70, 0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed,
        0x53380d139d95b3df, 0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
        0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30, 0xd192e819d6ef5218,
        0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8, 0x19a4c116b8d2d0c8, 0x1e376c085141ab53,
        0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8, 0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373,
        0x682e6ff3d6b2b8a3, 0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
        0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b, 0xca273eceea26619c,
        0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178, 0x06f067aa72176fba, 0x0a637dc5a2c898a6,
        0x113f9804bef90dae, 0x1b710b35131c471b, 0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc,
        0x431d67c49c100d4c, 0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};

const uint64_t kInit256[8]
    = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
const uint64_t kInit384[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17, 0x152fecd8f70e5939,
    0x67332667ffc00b31, 0x8eb44a8768581511, 0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};
const uint64_t kInit512[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
    0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};

inline uint32_t rotr32(uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

inline uint64_t rotr64(uint64_t x, int n)
{
    return (x >> n) | (x << (64 - n));
}

void block256(uint64_t state[8], const uint8_t* p)
{
    uint32_t w[64];
    for (int t = 0; t < 16; ++t)
        w[t] = (uint32_t(p[4 * t]) << 24) | (uint32_t(p[4 * t + 1]) << 16) | (uint32_t(p[4 * t + 2]) << 8)
            | uint32_t(p[4 * t + 3]);
    for (int t = 16; t < 64; ++t) {
        uint32_t s0 = rotr32(w[t - 15], 7) ^ rotr32(w[t - 15], 18) ^ (w[t - 15] >> 3);
        uint32_t s1 = rotr32(w[t - 2], 17) ^ rotr32(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint32_t v[8];
    for (int i = 0; i < 8; ++i)
        v[i] = static_cast<uint32_t>(state[i]);
    for (int t = 0; t < 64; ++t) {
        uint32_t s1 = rotr32(v[4], 6) ^ rotr32(v[4], 11) ^ rotr32(v[4], 25);
        uint32_t ch = (v[4] & v[5]) ^ (~v[4] & v[6]);
        uint32_t t1 = v[7] + s1 + ch + kK256[t] + w[t];
        uint32_t s0 = rotr32(v[0], 2) ^ rotr32(v[0], 13) ^ rotr32(v[0], 22);
        uint32_t maj = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
        uint32_t t2 = s0 + maj;
        v[7] = v[6];
        v[6] = v[5];
        v[5] = v[4];
        v[4] = v[3] + t1;
        v[3] = v[2];
        v[2] = v[1];
        v[1] = v[0];
        v[0] = t1 + t2;
    }
    for (int i = 0; i < 8; ++i)
        state[i] = static_cast<uint32_t>(state[i] + v[i]);
    explicit_bzero(w, sizeof w);
    explicit_bzero(v, sizeof v);
}

void block512(uint64_t state[8], const uint8_t* p)
{
    uint64_t w[80];
    for (int t = 0; t < 16; ++t) {
        uint64_t x = 0;
        for (int k = 0; k < 8; ++k)
            x = (x << 8) | p[8 * t + k];
        w[t] = x;
    }
    for (int t = 16; t < 80; ++t) {
        uint64_t s0 = rotr64(w[t - 15], 1) ^ rotr64(w[t - 15], 8) ^ (w[t - 15] >> 7);
        uint64_t s1 = rotr64(w[t - 2], 19) ^ rotr64(w[t - 2], 61) ^ (w[t - 2] >> 6);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint64_t v[8];
    std::memcpy(v, state, sizeof v);
    for (int t = 0; t < 80; ++t) {
        uint64_t s1 = rotr64(v[4], 14) ^ rotr64(v[4], 18) ^ rotr64(v[4], 41);
        uint64_t ch = (v[4] & v[5]) ^ (~v[4] & v[6]);
        uint64_t t1 = v[7] + s1 + ch + kK512[t] + w[t];
        uint64_t s0 = rotr64(v[0], 28) ^ rotr64(v[0], 34) ^ rotr64(v[0], 39);
        uint64_t maj = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
        uint64_t t2 = s0 + maj;
        v[7] = v[6];
        v[6] = v[5];
        v[5] = v[4];
        v[4] = v[3] + t1;
        v[3] = v[2];
        v[2] = v[1];
        v[1] = v[0];
        v[0] = t1 + t2;
    }
    for (int i = 0; i < 8; ++i)
        state[i] += v[i];
    explicit_bzero(w, sizeof w);
    explicit_bzero(v, sizeof v);
}

int blockSize(const IPSha2* hash)
{
    return hash->bits == 256 ? 64 : 128;
}

void compress(IPSha2* hash, const uint8_t* block)
{
    if (hash->bits == 256)
        block256(hash->state, block);
    else
        block512(hash->state, block);
}

} // namespace

void ipSha2Init(IPSha2* hash, int bits)
{
    if (!hash)
        return;
    std::memset(hash, 0, sizeof *hash);
    hash->bits = bits == 384 || bits == 512 ? bits : 256;
    const uint64_t* init = hash->bits == 256 ? kInit256 : (hash->bits == 384 ? kInit384 : kInit512);
    std::memcpy(hash->state, init, sizeof hash->state);
}

void ipSha2Update(IPSha2* hash, const uint8_t* bytes, size_t length)
{
    if (!hash || !bytes)
        return;
    size_t size = static_cast<size_t>(blockSize(hash));
    hash->total += length;
    while (length > 0) {
        size_t room = size - static_cast<size_t>(hash->bufferLength);
        size_t n = length < room ? length : room;
        std::memcpy(hash->buffer + hash->bufferLength, bytes, n);
        hash->bufferLength += static_cast<int>(n);
        bytes += n;
        length -= n;
        if (static_cast<size_t>(hash->bufferLength) == size) {
            compress(hash, hash->buffer);
            hash->bufferLength = 0;
        }
    }
}

int ipSha2Final(IPSha2* hash, uint8_t* digest)
{
    if (!hash || !digest)
        return 0;
    int size = blockSize(hash);
    // The length field is 8 bytes for SHA-256 and 16 for the others; its high
    // half is zero for any length this program can hold.
    int lengthField = size == 64 ? 8 : 16;
    uint64_t bitCount = hash->total * 8;
    hash->buffer[hash->bufferLength++] = 0x80;
    if (hash->bufferLength > size - lengthField) {
        std::memset(hash->buffer + hash->bufferLength, 0, static_cast<size_t>(size - hash->bufferLength));
        compress(hash, hash->buffer);
        hash->bufferLength = 0;
    }
    std::memset(hash->buffer + hash->bufferLength, 0, static_cast<size_t>(size - hash->bufferLength));
    for (int i = 0; i < 8; ++i)
        hash->buffer[size - 1 - i] = static_cast<uint8_t>(bitCount >> (8 * i));
    compress(hash, hash->buffer);
    int out = hash->bits / 8;
    int wordBytes = hash->bits == 256 ? 4 : 8;
    for (int i = 0; i < out; ++i) {
        int word = i / wordBytes;
        int shift = 8 * (wordBytes - 1 - i % wordBytes);
        digest[i] = static_cast<uint8_t>(hash->state[word] >> shift);
    }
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
