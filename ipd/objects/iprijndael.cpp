// AES block cipher: key expansion, cipher and inverse cipher over the state as
// 16 bytes in column order, and CBC chaining.
#include "iprijndael.h"

#include <cstring>

namespace {

// clang-format off
constexpr uint8_t kSbox[256] = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76,
    0xca, 0x82, 0xc9, 0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0,
    0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f, 0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15,
    0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07, 0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75,
    0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3, 0x29, 0xe3, 0x2f, 0x84,
    0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58, 0xcf,
    0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8,
    0x51, 0xa3, 0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2,
    0xcd, 0x0c, 0x13, 0xec, 0x5f, 0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73,
    0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88, 0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb,
    0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac, 0x62, 0x91, 0x95, 0xe4, 0x79,
    0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a, 0xae, 0x08,
    0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a,
    0x70, 0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e,
    0xe1, 0xf8, 0x98, 0x11, 0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf,
    0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42, 0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16};
// clang-format on

// The inverse S-box, computed from the S-box when the program is compiled.
struct InverseSbox {
    uint8_t table[256];
    constexpr InverseSbox() : table {}
    {
        for (int k = 0; k < 256; ++k)
            table[kSbox[k]] = static_cast<uint8_t>(k);
    }
};
constexpr InverseSbox kInverse;

constexpr uint8_t xtime(uint8_t x)
{
    return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1b : 0));
}

// Multiplication in GF(2^8) modulo the AES polynomial.
constexpr uint8_t gmul(uint8_t a, uint8_t b)
{
    uint8_t p = 0;
    while (b) {
        if (b & 1)
            p ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return p;
}

// Round tables: for every byte value, its substitution multiplied into each
// row of the (inverse) column mix, four rows packed in a word with row 0 in
// the low byte. A round is then four lookups and XORs per column instead of
// byte-wise substitution, shifting and multiplying. Computed when the
// program is compiled, so that no start-up pays for them.
struct RoundTables {
    uint32_t enc[4][256];
    uint32_t dec[4][256];
    uint8_t by9[256], by11[256], by13[256], by14[256];
    constexpr RoundTables() : enc {}, dec {}, by9 {}, by11 {}, by13 {}, by14 {}
    {
        for (int k = 0; k < 256; ++k) {
            auto x = static_cast<uint8_t>(k);
            by9[k] = gmul(x, 9);
            by11[k] = gmul(x, 11);
            by13[k] = gmul(x, 13);
            by14[k] = gmul(x, 14);
        }
        auto pack = [](uint8_t r0, uint8_t r1, uint8_t r2, uint8_t r3) {
            return uint32_t(r0) | uint32_t(r1) << 8 | uint32_t(r2) << 16 | uint32_t(r3) << 24;
        };
        for (int k = 0; k < 256; ++k) {
            uint8_t e = kSbox[k], e2 = gmul(e, 2), e3 = gmul(e, 3);
            enc[0][k] = pack(e2, e, e, e3);
            enc[1][k] = pack(e3, e2, e, e);
            enc[2][k] = pack(e, e3, e2, e);
            enc[3][k] = pack(e, e, e3, e2);
            uint8_t d = kInverse.table[k];
            uint8_t d9 = gmul(d, 9), d11 = gmul(d, 11), d13 = gmul(d, 13), d14 = gmul(d, 14);
            dec[0][k] = pack(d14, d9, d13, d11);
            dec[1][k] = pack(d11, d14, d9, d13);
            dec[2][k] = pack(d13, d11, d14, d9);
            dec[3][k] = pack(d9, d13, d11, d14);
        }
    }
};
constexpr RoundTables kTables;

inline uint32_t load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void store32(uint8_t* p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}

inline uint8_t byteOf(uint32_t word, int row)
{
    return static_cast<uint8_t>(word >> (8 * row));
}

void invMixColumns(uint8_t* s)
{
    for (int c = 0; c < 4; ++c) {
        uint8_t* col = s + 4 * c;
        uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        const RoundTables& m = kTables;
        col[0] = m.by14[a0] ^ m.by11[a1] ^ m.by13[a2] ^ m.by9[a3];
        col[1] = m.by9[a0] ^ m.by14[a1] ^ m.by11[a2] ^ m.by13[a3];
        col[2] = m.by13[a0] ^ m.by9[a1] ^ m.by14[a2] ^ m.by11[a3];
        col[3] = m.by11[a0] ^ m.by13[a1] ^ m.by9[a2] ^ m.by14[a3];
    }
}

} // namespace

CRijndael::CRijndael()
    : keyed_(false)
    , keyLength_(0)
    , blockSize_(0)
    , rounds_(0)
    , roundKeys_ {}
    , decryptKeys_ {}
    , initialChain_ {}
    , chain_ {}
{ }

CRijndael::~CRijndael()
{
    // Key material does not outlive the object.
    volatile uint8_t* p = roundKeys_;
    for (size_t i = 0; i < sizeof roundKeys_; ++i)
        p[i] = 0;
    volatile uint8_t* q = decryptKeys_;
    for (size_t i = 0; i < sizeof decryptKeys_; ++i)
        q[i] = 0;
}

void CRijndael::set_key(const uint8_t* key, const uint8_t* chain, int keyLength, int blockSize)
{
    if (!key || (keyLength != 16 && keyLength != 24 && keyLength != 32) || blockSize != 16)
        return;
    int nk = keyLength / 4;
    int rounds = nk + 6;
    int words = 4 * (rounds + 1);
    uint8_t* w = roundKeys_;
    std::memcpy(w, key, keyLength);
    uint8_t rcon = 1;
    for (int i = nk; i < words; ++i) {
        uint8_t t[4];
        std::memcpy(t, w + 4 * (i - 1), 4);
        if (i % nk == 0) {
            uint8_t first = t[0];
            t[0] = static_cast<uint8_t>(kSbox[t[1]] ^ rcon);
            t[1] = kSbox[t[2]];
            t[2] = kSbox[t[3]];
            t[3] = kSbox[first];
            rcon = xtime(rcon);
        } else if (nk > 6 && i % nk == 4) {
            for (uint8_t& b : t)
                b = kSbox[b];
        }
        for (int k = 0; k < 4; ++k)
            w[4 * i + k] = static_cast<uint8_t>(w[4 * (i - nk) + k] ^ t[k]);
    }
    // Keys of the equivalent inverse cipher: the first and last as they are,
    // the middle ones through the inverse column mix.
    std::memcpy(decryptKeys_, w, static_cast<size_t>(16 * (rounds + 1)));
    for (int round = 1; round < rounds; ++round)
        invMixColumns(decryptKeys_ + 16 * round);
    keyLength_ = keyLength;
    blockSize_ = blockSize;
    rounds_ = rounds;
    std::memset(initialChain_, 0, sizeof initialChain_);
    if (chain)
        std::memcpy(initialChain_, chain, 16);
    std::memcpy(chain_, initialChain_, sizeof chain_);
    keyed_ = true;
}

void CRijndael::encrypt_block(const uint8_t* in, uint8_t* out) const
{
    // Column c of the state is a word; row r is its byte r.
    const uint8_t* rk = roundKeys_;
    uint32_t c[4], t[4];
    for (int i = 0; i < 4; ++i)
        c[i] = load32(in + 4 * i) ^ load32(rk + 4 * i);
    const auto& e = kTables.enc;
    for (int round = 1; round < rounds_; ++round) {
        rk += 16;
        for (int i = 0; i < 4; ++i)
            t[i] = e[0][byteOf(c[i], 0)] ^ e[1][byteOf(c[(i + 1) & 3], 1)] ^ e[2][byteOf(c[(i + 2) & 3], 2)]
                ^ e[3][byteOf(c[(i + 3) & 3], 3)] ^ load32(rk + 4 * i);
        std::memcpy(c, t, sizeof c);
    }
    // The last round has no column mix.
    rk += 16;
    for (int i = 0; i < 4; ++i) {
        uint32_t w = uint32_t(kSbox[byteOf(c[i], 0)]) | uint32_t(kSbox[byteOf(c[(i + 1) & 3], 1)]) << 8
            | uint32_t(kSbox[byteOf(c[(i + 2) & 3], 2)]) << 16 | uint32_t(kSbox[byteOf(c[(i + 3) & 3], 3)]) << 24;
        t[i] = w ^ load32(rk + 4 * i);
    }
    for (int i = 0; i < 4; ++i)
        store32(out + 4 * i, t[i]);
}

void CRijndael::decrypt_block(const uint8_t* in, uint8_t* out) const
{
    // The equivalent inverse cipher: the middle rounds use round keys passed
    // through the inverse column mix (set_key).
    const uint8_t* rk = decryptKeys_ + 16 * rounds_;
    uint32_t c[4], t[4];
    for (int i = 0; i < 4; ++i)
        c[i] = load32(in + 4 * i) ^ load32(rk + 4 * i);
    const auto& d = kTables.dec;
    for (int round = rounds_ - 1; round > 0; --round) {
        rk -= 16;
        for (int i = 0; i < 4; ++i)
            t[i] = d[0][byteOf(c[i], 0)] ^ d[1][byteOf(c[(i + 3) & 3], 1)] ^ d[2][byteOf(c[(i + 2) & 3], 2)]
                ^ d[3][byteOf(c[(i + 1) & 3], 3)] ^ load32(rk + 4 * i);
        std::memcpy(c, t, sizeof c);
    }
    rk -= 16;
    const uint8_t* inv = kInverse.table;
    for (int i = 0; i < 4; ++i) {
        uint32_t w = uint32_t(inv[byteOf(c[i], 0)]) | uint32_t(inv[byteOf(c[(i + 3) & 3], 1)]) << 8
            | uint32_t(inv[byteOf(c[(i + 2) & 3], 2)]) << 16 | uint32_t(inv[byteOf(c[(i + 1) & 3], 3)]) << 24;
        t[i] = w ^ load32(rk + 4 * i);
    }
    for (int i = 0; i < 4; ++i)
        store32(out + 4 * i, t[i]);
}

void CRijndael::encrypt_block_cbc(const uint8_t* in, uint8_t* out)
{
    uint8_t block[16];
    for (int i = 0; i < 16; ++i)
        block[i] = static_cast<uint8_t>(in[i] ^ chain_[i]);
    encrypt_block(block, out);
    std::memcpy(chain_, out, 16);
}

void CRijndael::decrypt_block_cbc(const uint8_t* in, uint8_t* out)
{
    uint8_t cipher[16];
    std::memcpy(cipher, in, 16);
    decrypt_block(cipher, out);
    for (int i = 0; i < 16; ++i)
        out[i] ^= chain_[i];
    std::memcpy(chain_, cipher, 16);
}

void CRijndael::encrypt_cbc(const uint8_t* in, uint8_t* out, size_t length, int /*mode*/)
{
    if (!keyed_ || length == 0 || length % 16)
        return;
    for (size_t k = 0; k < length; k += 16)
        encrypt_block_cbc(in + k, out + k);
}

void CRijndael::decrypt_cbc(const uint8_t* in, uint8_t* out, size_t length)
{
    if (!keyed_ || length == 0 || length % 16)
        return;
    for (size_t k = 0; k < length; k += 16)
        decrypt_block_cbc(in + k, out + k);
}
