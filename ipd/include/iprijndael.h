// AES (FIPS-197, 16-byte blocks) with CBC chaining, on Nettle's AES (which
// uses the processor's AES instructions where there are any). The library
// uses 16- and 32-byte keys; 24-byte keys are accepted as well.
#pragma once
#include "global/core/olktypes.h"

#include <nettle/aes.h>

class CRijndael
{
public:
    CRijndael();
    virtual ~CRijndael();

    // Computes the round keys and sets the initial and current chain block to
    // chain (16 bytes; NULL means zeros). A NULL key, a key length other than
    // 16, 24 or 32, or a block size other than 16 leaves the object as it was.
    void set_key(const uint8_t* key, const uint8_t* chain, int keyLength = 16, int blockSize = 16);
    bool is_keyed() const { return keyed_; }

    // One 16-byte block, without chaining. in and out may be the same block.
    void encrypt_block(const uint8_t* in, uint8_t* out) const;
    void decrypt_block(const uint8_t* in, uint8_t* out) const;

    // CBC over length bytes, continuing the current chain. Nothing happens when
    // the object is not keyed or the length is 0 or not a multiple of 16. in
    // and out may be the same buffer. The mode argument is not consulted.
    void encrypt_cbc(const uint8_t* in, uint8_t* out, size_t length, int mode = 0);
    void decrypt_cbc(const uint8_t* in, uint8_t* out, size_t length);

    // One block in CBC mode (in and out may be the same block).
    void encrypt_block_cbc(const uint8_t* in, uint8_t* out);
    void decrypt_block_cbc(const uint8_t* in, uint8_t* out);

private:
    // Round keys of the key length in use; decryption has its own schedule.
    union Schedule {
        aes128_ctx k128;
        aes192_ctx k192;
        aes256_ctx k256;
    };

    bool keyed_;
    int keyLength_;
    Schedule encrypt_;
    Schedule decrypt_;
    uint8_t chain_[16];
};
