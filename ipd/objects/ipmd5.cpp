// MD5 through Nettle, with the misuse rules of the class: no update after the
// digest is taken, no digest before.
#include "ipmd5.h"

#include "ipnettleapi.h"

#include "global/core/olkmalloc.h"

#include <cstdio>
#include <cstring>

MD5::MD5()
{
    init();
}

void MD5::init()
{
    md5_init(&ctx_);
    std::memset(digest_, 0, sizeof digest_);
    finalized_ = false;
}

void MD5::update(const uint8_t* input, size_t length)
{
    if (finalized_) {
        std::fprintf(stderr, "MD5::update:  Can't update a finalized digest!\n");
        return;
    }
    if (input && length)
        md5_update(&ctx_, length, input);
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
    // Without the library there is no digest to give: the object stays
    // unfinalised, so raw_digest and hex_digest give NULL (with 26 recorded)
    // rather than a digest of zeros.
    if (ipNettleRequire())
        return;
    // Nettle starts the context afresh after the digest, so nothing of the
    // input stays in it.
    md5_digest(&ctx_, MD5_DIGEST_SIZE, digest_);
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
