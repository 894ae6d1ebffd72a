// AES (Rijndael with 16-byte blocks, FIPS-197), with CBC chaining. The library
// uses 16-byte keys; 24- and 32-byte keys are accepted as well.
#pragma once
#include "global/core/olktypes.h"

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
    bool keyed_;
    int keyLength_;
    int blockSize_;
    int rounds_;
    uint8_t roundKeys_[15 * 16]; // up to 14 rounds plus the initial key
    uint8_t decryptKeys_[15 * 16]; // the same for the equivalent inverse cipher
    uint8_t initialChain_[32]; // 16 used
    uint8_t chain_[32];
};
