// AES block cipher: key expansion, cipher and inverse cipher over the state as
// 16 bytes in column order, and CBC chaining.
#include "iprijndael.h"

#include <cstring>

namespace {

// clang-format off
const uint8_t kSbox[256] = {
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

// The inverse S-box, computed once from the S-box.
struct InverseSbox {
    uint8_t table[256];
    InverseSbox()
    {
        for (int k = 0; k < 256; ++k)
            table[kSbox[k]] = static_cast<uint8_t>(k);
    }
};
const InverseSbox kInverse;

inline uint8_t xtime(uint8_t x)
{
    return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1b : 0));
}

// Multiplication in GF(2^8) modulo the AES polynomial.
inline uint8_t gmul(uint8_t a, uint8_t b)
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

inline void addRoundKey(uint8_t* s, const uint8_t* k)
{
    for (int i = 0; i < 16; ++i)
        s[i] ^= k[i];
}

// Row r of the state is bytes r, r+4, r+8, r+12; row r moves left by r.
void shiftRows(uint8_t* s)
{
    uint8_t t[16];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            t[4 * c + r] = s[4 * ((c + r) & 3) + r];
    std::memcpy(s, t, 16);
}

void invShiftRows(uint8_t* s)
{
    uint8_t t[16];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            t[4 * ((c + r) & 3) + r] = s[4 * c + r];
    std::memcpy(s, t, 16);
}

void mixColumns(uint8_t* s)
{
    for (int c = 0; c < 4; ++c) {
        uint8_t* col = s + 4 * c;
        uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        uint8_t all = a0 ^ a1 ^ a2 ^ a3;
        col[0] ^= all ^ xtime(a0 ^ a1);
        col[1] ^= all ^ xtime(a1 ^ a2);
        col[2] ^= all ^ xtime(a2 ^ a3);
        col[3] ^= all ^ xtime(a3 ^ a0);
    }
}

void invMixColumns(uint8_t* s)
{
    for (int c = 0; c < 4; ++c) {
        uint8_t* col = s + 4 * c;
        uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        col[0] = gmul(a0, 14) ^ gmul(a1, 11) ^ gmul(a2, 13) ^ gmul(a3, 9);
        col[1] = gmul(a0, 9) ^ gmul(a1, 14) ^ gmul(a2, 11) ^ gmul(a3, 13);
        col[2] = gmul(a0, 13) ^ gmul(a1, 9) ^ gmul(a2, 14) ^ gmul(a3, 11);
        col[3] = gmul(a0, 11) ^ gmul(a1, 13) ^ gmul(a2, 9) ^ gmul(a3, 14);
    }
}

} // namespace

CRijndael::CRijndael()
    : keyed_(false)
    , keyLength_(0)
    , blockSize_(0)
    , rounds_(0)
    , roundKeys_ {}
    , initialChain_ {}
    , chain_ {}
{ }

CRijndael::~CRijndael()
{
    // Key material does not outlive the object.
    volatile uint8_t* p = roundKeys_;
    for (size_t i = 0; i < sizeof roundKeys_; ++i)
        p[i] = 0;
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
    uint8_t s[16];
    std::memcpy(s, in, 16);
    addRoundKey(s, roundKeys_);
    for (int round = 1; round <= rounds_; ++round) {
        for (uint8_t& b : s)
            b = kSbox[b];
        shiftRows(s);
        if (round != rounds_)
            mixColumns(s);
        addRoundKey(s, roundKeys_ + 16 * round);
    }
    std::memcpy(out, s, 16);
}

void CRijndael::decrypt_block(const uint8_t* in, uint8_t* out) const
{
    uint8_t s[16];
    std::memcpy(s, in, 16);
    addRoundKey(s, roundKeys_ + 16 * rounds_);
    for (int round = rounds_ - 1; round >= 0; --round) {
        invShiftRows(s);
        for (uint8_t& b : s)
            b = kInverse.table[b];
        addRoundKey(s, roundKeys_ + 16 * round);
        if (round != 0)
            invMixColumns(s);
    }
    std::memcpy(out, s, 16);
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
