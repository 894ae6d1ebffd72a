// AES through Nettle: the block cipher for 16-, 24- and 32-byte keys and CBC
// chaining over its blocks. Nettle keeps separate encryption and decryption
// schedules; both are made when the key is set.
#include "iprijndael.h"

#include "ipnettleapi.h"

#include <cstring>
#include <string.h>

namespace {

// Nettle's CBC mode calls a cipher through its generic signature; these give
// each AES function that exact signature.
void decrypt128(const void* ctx, size_t length, uint8_t* dst, const uint8_t* src)
{
    aes128_decrypt(static_cast<const aes128_ctx*>(ctx), length, dst, src);
}

void decrypt192(const void* ctx, size_t length, uint8_t* dst, const uint8_t* src)
{
    aes192_decrypt(static_cast<const aes192_ctx*>(ctx), length, dst, src);
}

void decrypt256(const void* ctx, size_t length, uint8_t* dst, const uint8_t* src)
{
    aes256_decrypt(static_cast<const aes256_ctx*>(ctx), length, dst, src);
}

} // namespace

CRijndael::CRijndael()
    : keyed_(false)
    , keyLength_(0)
    , encrypt_ {}
    , decrypt_ {}
    , chain_ {}
{ }

CRijndael::~CRijndael()
{
    // Key material does not outlive the object.
    explicit_bzero(&encrypt_, sizeof encrypt_);
    explicit_bzero(&decrypt_, sizeof decrypt_);
    explicit_bzero(chain_, sizeof chain_);
}

void CRijndael::set_key(const uint8_t* key, const uint8_t* chain, int keyLength, int blockSize)
{
    if (!key || blockSize != 16)
        return;
    switch (keyLength) {
    case 16:
        aes128_set_encrypt_key(&encrypt_.k128, key);
        aes128_invert_key(&decrypt_.k128, &encrypt_.k128);
        break;
    case 24:
        aes192_set_encrypt_key(&encrypt_.k192, key);
        aes192_invert_key(&decrypt_.k192, &encrypt_.k192);
        break;
    case 32:
        aes256_set_encrypt_key(&encrypt_.k256, key);
        aes256_invert_key(&decrypt_.k256, &encrypt_.k256);
        break;
    default:
        return;
    }
    keyLength_ = keyLength;
    if (chain)
        std::memcpy(chain_, chain, sizeof chain_);
    else
        std::memset(chain_, 0, sizeof chain_);
    keyed_ = true;
}

void CRijndael::encrypt_block(const uint8_t* in, uint8_t* out) const
{
    if (!keyed_)
        return;
    if (keyLength_ == 16)
        aes128_encrypt(&encrypt_.k128, AES_BLOCK_SIZE, out, in);
    else if (keyLength_ == 24)
        aes192_encrypt(&encrypt_.k192, AES_BLOCK_SIZE, out, in);
    else
        aes256_encrypt(&encrypt_.k256, AES_BLOCK_SIZE, out, in);
}

void CRijndael::decrypt_block(const uint8_t* in, uint8_t* out) const
{
    if (!keyed_)
        return;
    if (keyLength_ == 16)
        aes128_decrypt(&decrypt_.k128, AES_BLOCK_SIZE, out, in);
    else if (keyLength_ == 24)
        aes192_decrypt(&decrypt_.k192, AES_BLOCK_SIZE, out, in);
    else
        aes256_decrypt(&decrypt_.k256, AES_BLOCK_SIZE, out, in);
}

void CRijndael::encrypt_cbc(const uint8_t* in, uint8_t* out, size_t length, int /*mode*/)
{
    if (!keyed_ || length == 0 || length % AES_BLOCK_SIZE)
        return;
    // chain_ is the running vector: Nettle leaves the last ciphertext block in it.
    if (keyLength_ == 16)
        cbc_aes128_encrypt(&encrypt_.k128, chain_, length, out, in);
    else if (keyLength_ == 24)
        cbc_aes192_encrypt(&encrypt_.k192, chain_, length, out, in);
    else
        cbc_aes256_encrypt(&encrypt_.k256, chain_, length, out, in);
}

void CRijndael::decrypt_cbc(const uint8_t* in, uint8_t* out, size_t length)
{
    if (!keyed_ || length == 0 || length % AES_BLOCK_SIZE)
        return;
    // Nettle decrypts in place (in == out) through a buffer of its own.
    if (keyLength_ == 16)
        cbc_decrypt(&decrypt_.k128, decrypt128, AES_BLOCK_SIZE, chain_, length, out, in);
    else if (keyLength_ == 24)
        cbc_decrypt(&decrypt_.k192, decrypt192, AES_BLOCK_SIZE, chain_, length, out, in);
    else
        cbc_decrypt(&decrypt_.k256, decrypt256, AES_BLOCK_SIZE, chain_, length, out, in);
}

void CRijndael::encrypt_block_cbc(const uint8_t* in, uint8_t* out)
{
    encrypt_cbc(in, out, AES_BLOCK_SIZE);
}

void CRijndael::decrypt_block_cbc(const uint8_t* in, uint8_t* out)
{
    decrypt_cbc(in, out, AES_BLOCK_SIZE);
}
