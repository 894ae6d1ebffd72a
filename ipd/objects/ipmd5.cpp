// MD5 as RFC 1321 defines it: 64-byte blocks, four rounds of sixteen steps.
#include "ipmd5.h"

#include "global/core/olkmalloc.h"

#include <cstdio>
#include <cstring>

namespace {

inline uint32_t rotl(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

inline uint32_t loadLE32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16
        | static_cast<uint32_t>(p[3]) << 24;
}

inline void storeLE32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// clang-format off
// Per-step shift amounts and the sines table of the standard.
const int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                        5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                        4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                        6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

const uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
    0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
    0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
    0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
    0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
    0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
    0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
    0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
    0xeb86d391};
// clang-format on

} // namespace

MD5::MD5()
{
    init();
}

void MD5::init()
{
    state_[0] = 0x67452301;
    state_[1] = 0xefcdab89;
    state_[2] = 0x98badcfe;
    state_[3] = 0x10325476;
    count_[0] = count_[1] = 0;
    std::memset(buffer_, 0, sizeof buffer_);
    std::memset(digest_, 0, sizeof digest_);
    finalized_ = false;
}

void MD5::transform(const uint8_t block[64])
{
    uint32_t x[16];
    for (int k = 0; k < 16; ++k)
        x[k] = loadLE32(block + 4 * k);
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    for (int step = 0; step < 64; ++step) {
        uint32_t f;
        int g;
        switch (step / 16) {
        case 0:
            f = (b & c) | (~b & d);
            g = step;
            break;
        case 1:
            f = (b & d) | (c & ~d);
            g = (5 * step + 1) & 15;
            break;
        case 2:
            f = b ^ c ^ d;
            g = (3 * step + 5) & 15;
            break;
        default:
            f = c ^ (b | ~d);
            g = (7 * step) & 15;
            break;
        }
        uint32_t next = b + rotl(a + f + kSine[step] + x[g], kShift[step]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

void MD5::update(const uint8_t* input, size_t length)
{
    if (finalized_) {
        std::fprintf(stderr, "MD5::update:  Can't update a finalized digest!\n");
        return;
    }
    if (!input || length == 0)
        return;
    size_t used = (count_[0] >> 3) & 63;
    uint64_t bits
        = (static_cast<uint64_t>(count_[1]) << 32 | count_[0]) + (static_cast<uint64_t>(length) << 3);
    count_[0] = static_cast<uint32_t>(bits);
    count_[1] = static_cast<uint32_t>(bits >> 32);
    size_t k = 0;
    if (used) {
        size_t take = 64 - used < length ? 64 - used : length;
        std::memcpy(buffer_ + used, input, take);
        k = take;
        if (used + take < 64)
            return;
        transform(buffer_);
    }
    for (; k + 64 <= length; k += 64)
        transform(input + k);
    std::memcpy(buffer_, input + k, length - k);
}

void MD5::update(const char* input, size_t length)
{
    update(reinterpret_cast<const uint8_t*>(input), length);
}

void MD5::finalize()
{
    if (finalized_) {
        std::fprintf(stderr, "MD5::finalize:  Already finalized this digest!\n");
        return;
    }
    uint8_t bits[8];
    storeLE32(bits, count_[0]);
    storeLE32(bits + 4, count_[1]);
    size_t used = (count_[0] >> 3) & 63;
    size_t padLength = used < 56 ? 56 - used : 120 - used;
    static const uint8_t kPadding[64] = {0x80};
    update(kPadding, padLength);
    update(bits, 8);
    for (int k = 0; k < 4; ++k)
        storeLE32(digest_ + 4 * k, state_[k]);
    std::memset(buffer_, 0, sizeof buffer_);
    finalized_ = true;
}

uint8_t* MD5::raw_digest() const
{
    if (!finalized_) {
        std::fprintf(stderr, "MD5::raw_digest:  Can't get digest if you haven't finalized the digest!\n");
        return nullptr;
    }
    auto* out = static_cast<uint8_t*>(olkmalloc(16, "raw_digest"));
    if (out)
        std::memcpy(out, digest_, 16);
    return out;
}

char* MD5::hex_digest() const
{
    if (!finalized_) {
        std::fprintf(stderr, "MD5::hex_digest:  Can't get digest if you haven't finalized the digest!\n");
        return nullptr;
    }
    auto* out = static_cast<char*>(olkmalloc(33, "raw_digest"));
    if (!out)
        return nullptr;
    static const char kHex[] = "0123456789abcdef";
    for (int k = 0; k < 16; ++k) {
        out[2 * k] = kHex[digest_[k] >> 4];
        out[2 * k + 1] = kHex[digest_[k] & 15];
    }
    out[32] = 0;
    return out;
}
