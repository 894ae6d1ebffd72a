// Nettle, the security handler's ciphers and digests, loaded when a cipher or
// digest is first used rather than with the program: Nettle is linked to bind
// every symbol at load, which would cost each start that meets no encrypted
// file some 400 thousand instructions. Include this (in the files that call
// Nettle) after or instead of Nettle's headers; the functions below then go
// through the table. Without the library they do nothing, so the security
// handler asks ipNettleRequire before it reads or writes an encrypted file.
#pragma once
#include <nettle/aes.h>
#include <nettle/arcfour.h>
#include <nettle/cbc.h>
#include <nettle/md5.h>
#include <nettle/sha2.h>

#define IP_NETTLE_FUNCTIONS(X)                                                                         \
    X(nettle_aes128_set_encrypt_key)                                                                   \
    X(nettle_aes128_invert_key)                                                                        \
    X(nettle_aes128_encrypt)                                                                           \
    X(nettle_aes128_decrypt)                                                                           \
    X(nettle_aes192_set_encrypt_key)                                                                   \
    X(nettle_aes192_invert_key)                                                                        \
    X(nettle_aes192_encrypt)                                                                           \
    X(nettle_aes192_decrypt)                                                                           \
    X(nettle_aes256_set_encrypt_key)                                                                   \
    X(nettle_aes256_invert_key)                                                                        \
    X(nettle_aes256_encrypt)                                                                           \
    X(nettle_aes256_decrypt)                                                                           \
    X(nettle_cbc_aes128_encrypt)                                                                       \
    X(nettle_cbc_aes192_encrypt)                                                                       \
    X(nettle_cbc_aes256_encrypt)                                                                       \
    X(nettle_cbc_decrypt)                                                                              \
    X(nettle_arcfour_set_key)                                                                          \
    X(nettle_arcfour_crypt)                                                                            \
    X(nettle_md5_init)                                                                                 \
    X(nettle_md5_update)                                                                               \
    X(nettle_md5_digest)                                                                               \
    X(nettle_sha256_init)                                                                              \
    X(nettle_sha256_update)                                                                            \
    X(nettle_sha256_digest)                                                                            \
    X(nettle_sha384_init)                                                                              \
    X(nettle_sha384_digest)                                                                            \
    X(nettle_sha512_init)                                                                              \
    X(nettle_sha512_update)                                                                            \
    X(nettle_sha512_digest)

// One slot a function; a slot's name is the function's with "Fn" appended, so
// that the names below, which stand for the slots, leave the table itself alone.
struct IPNettleApi {
#define IP_NETTLE_POINTER(name) decltype(&::name) name##Fn;
    IP_NETTLE_FUNCTIONS(IP_NETTLE_POINTER)
#undef IP_NETTLE_POINTER
};

// The table, the library loaded on the first call (from any thread).
const IPNettleApi& ipNettleApi();
// 0 when the library is loaded; else records and returns 26 "Not available"
// with the loader's reason.
int ipNettleRequire();

// Nettle's names of these functions (which its headers' short names, such as
// aes128_encrypt, stand for) stand for the table's slots from here on.
#define nettle_aes128_set_encrypt_key (ipNettleApi().nettle_aes128_set_encrypt_keyFn)
#define nettle_aes128_invert_key (ipNettleApi().nettle_aes128_invert_keyFn)
#define nettle_aes128_encrypt (ipNettleApi().nettle_aes128_encryptFn)
#define nettle_aes128_decrypt (ipNettleApi().nettle_aes128_decryptFn)
#define nettle_aes192_set_encrypt_key (ipNettleApi().nettle_aes192_set_encrypt_keyFn)
#define nettle_aes192_invert_key (ipNettleApi().nettle_aes192_invert_keyFn)
#define nettle_aes192_encrypt (ipNettleApi().nettle_aes192_encryptFn)
#define nettle_aes192_decrypt (ipNettleApi().nettle_aes192_decryptFn)
#define nettle_aes256_set_encrypt_key (ipNettleApi().nettle_aes256_set_encrypt_keyFn)
#define nettle_aes256_invert_key (ipNettleApi().nettle_aes256_invert_keyFn)
#define nettle_aes256_encrypt (ipNettleApi().nettle_aes256_encryptFn)
#define nettle_aes256_decrypt (ipNettleApi().nettle_aes256_decryptFn)
#define nettle_cbc_aes128_encrypt (ipNettleApi().nettle_cbc_aes128_encryptFn)
#define nettle_cbc_aes192_encrypt (ipNettleApi().nettle_cbc_aes192_encryptFn)
#define nettle_cbc_aes256_encrypt (ipNettleApi().nettle_cbc_aes256_encryptFn)
#define nettle_cbc_decrypt (ipNettleApi().nettle_cbc_decryptFn)
#define nettle_arcfour_set_key (ipNettleApi().nettle_arcfour_set_keyFn)
#define nettle_arcfour_crypt (ipNettleApi().nettle_arcfour_cryptFn)
#define nettle_md5_init (ipNettleApi().nettle_md5_initFn)
#define nettle_md5_update (ipNettleApi().nettle_md5_updateFn)
#define nettle_md5_digest (ipNettleApi().nettle_md5_digestFn)
#define nettle_sha256_init (ipNettleApi().nettle_sha256_initFn)
#define nettle_sha256_update (ipNettleApi().nettle_sha256_updateFn)
#define nettle_sha256_digest (ipNettleApi().nettle_sha256_digestFn)
#define nettle_sha384_init (ipNettleApi().nettle_sha384_initFn)
#define nettle_sha384_digest (ipNettleApi().nettle_sha384_digestFn)
#define nettle_sha512_init (ipNettleApi().nettle_sha512_initFn)
#define nettle_sha512_update (ipNettleApi().nettle_sha512_updateFn)
#define nettle_sha512_digest (ipNettleApi().nettle_sha512_digestFn)
