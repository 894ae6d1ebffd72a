// The Standard security handler: password-based RC4 (40 to 128 bits),
// AES-128 and AES-256 encryption, revisions 2 to 6. Reading: the Encrypt dictionary is read
// into the document's read state, the thread's password is authenticated, the
// file key and per-object keys are derived, each stream's file feed is told how
// to decrypt its data, and strings are decrypted as their objects are read. The
// save settings (a second record, copied from the read state at open) hold what
// the next save writes: passwords, method, permissions.
//
// How the rest of the library meets this module:
// - IPDoc holds two IPSecurity records, `security` (the read state) and
//   `saveSecurity` (the settings of the next save). Both start zeroed with
//   P 0xfffc (ipSecurityInit), and both are wiped when the document is freed
//   (ipDecryptRelease, called by ipDocFree before the record goes).
// - The cross-reference loader, once it has resolved the trailer's Encrypt
//   dictionary, calls
//       int ipDecryptSetup(IPDoc* doc, IPDict* trailer, IPDict* encrypt);
//   and returns its result: 29 for a wrong password, 24 for an encryption this
//   library cannot read, 34/35 for a broken dictionary.
// - `obj` records the object's number and generation while the document is
//   encrypted; when `endobj` stores an object read in the clear from the
//   document's own file (not out of an object stream, not the Encrypt
//   dictionary), it decrypts its strings and, for a stream, sets up the
//   decryption of its data:
//       void ipDecryptString(IPDoc* doc, IPString* string, int number, int generation);
//       void ipDecryptStream(IPDoc* doc, IPStream* stream, int number, int generation);
//   The stream's crypt filter name comes from szStreamCryptFilter (the chain
//   builder stores it in stream->cryptFilter; without it the dictionary is asked).
// - `quarntool info` prints ipDocGetEncryptionKind(doc) after "encrypted: ".
#pragma once
#include "ipfobject.h"
#include "iprc4.h"

struct IPFeed;
class CRijndael;

// Crypt filter methods.
enum : int32_t {
    IP_CRYPT_NONE = 0, // also the Identity filter
    IP_CRYPT_V2 = 1, // RC4
    IP_CRYPT_AESV2 = 2, // AES-128 in CBC mode
    IP_CRYPT_AESV3 = 3, // AES-256 in CBC mode, the file key for every object
};

// Authentication events of a crypt filter.
enum : int32_t {
    IP_CRYPT_DOC_OPEN = 0,
    IP_CRYPT_EF_OPEN = 1,
};

struct IPCryptFilter {
    int32_t method; // IP_CRYPT_*
    int32_t length; // bytes, as the CF dictionary gives it
    int32_t authEvent; // IP_CRYPT_DOC_OPEN or IP_CRYPT_EF_OPEN
    IPName* name; // NULL when unset
};

// Places in the crypt filter array.
#define IP_CF_IDENTITY 0
#define IP_CF_STMF 1
#define IP_CF_STRF 2
#define IP_CF_EFF 3
#define IP_CRYPT_FILTER_MAX 10

// Passwords are kept up to 32 bytes (the padding length) and a terminator.
#define IP_PASSWORD_MAX 32
// Room for a password as the algorithms take it (AES-256 reads 127 bytes).
#define IP_PASSWORD_BYTES 128

// A document's security record. A plain value: copied as a whole.
struct IPSecurity {
    uint8_t fileKey[32]; // the first keyLength bytes are the key (all 32 for AES-256)
    uint8_t encryptOn; // read state: the file is encrypted; save settings: 0 writes no encryption
    uint8_t R; // revision of the handler
    uint8_t keyLength; // bytes of the file key, 5 to 16, or 32 for AES-256 (V 5)
    uint8_t V; // the Encrypt dictionary's V; 0 = no encryption in the save settings
    uint8_t encryptMetadata; // 1 unless the Encrypt dictionary says false
    char ownerPassword[IP_PASSWORD_MAX + 1];
    int32_t ownerPasswordLength;
    char userPassword[IP_PASSWORD_MAX + 1];
    int32_t userPasswordLength;
    int32_t P; // permission flags
    IPCryptFilter cryptFilters[IP_CRYPT_FILTER_MAX]; // identity, StmF, StrF, EFF, others of CF
    int32_t cryptFilterCount; // records in use (at least 3 once set up)
    uint32_t oNeeded; // the next save computes a new O
};

// Permission bits of P.
#define IP_PERM_PRINT 0x4
#define IP_PERM_MODIFY 0x8
#define IP_PERM_COPY 0x10
#define IP_PERM_ANNOTATE 0x20
#define IP_PERM_FILL_FORMS 0x100
#define IP_PERM_EXTRACT_ACCESSIBLE 0x200
#define IP_PERM_ASSEMBLE 0x400
#define IP_PERM_PRINT_HIGH 0x800

// A zeroed record with P 0xfffc (a new document, or no encryption).
void ipSecurityInit(IPSecurity* security);
// Zeroes the record with explicit_bzero (passwords and key included).
void ipSecurityWipe(IPSecurity* security);
// Wipes both security records of the document (ipDocFree calls it).
void ipDecryptRelease(IPDoc* doc);

// ---------------------------------------------------------------------------
// Reading

// Reads the Encrypt dictionary into the read state, authenticates the thread's
// password (user first, then owner) and copies the read state into the save
// settings. 0 or the error code (24, 29, 34, 35).
int ipDecryptSetup(IPDoc* doc, IPDict* trailer, IPDict* encrypt);
// P of the trailer's Encrypt dictionary with bits 0xC0 set (0xF0C0 for R 3 and
// 4); -1 without an Encrypt dictionary or P.
int ipDocReadPermissions(IPDoc* doc);
// The crypt filter name of a stream dictionary: Identity, the Name of its Crypt
// decode parameters, or NULL.
IPName* szStreamCryptFilter(IPDict* streamDict);
// The record of that name among the first count records; the StmF record when
// none has it (or for a NULL name).
IPCryptFilter* ipDecryptFindCryptFilter(IPSecurity* security, const IPName* name);
// Sets the decryption of the file feed at the bottom of the stream's chain.
void ipDecryptStream(IPDoc* doc, IPStream* stream, int number, int generation);
// Decrypts a string of object number/generation in place (the read state's key
// and StrF method). An AES string loses its initialisation vector and padding.
void ipDecryptString(IPDoc* doc, IPString* string, int number, int generation);
// "none", "rc4-40", "rc4-128" (other RC4 key sizes as "rc4-<bits>"), "aes-128"
// or "aes-256", from the read state: what the file was encrypted with.
const char* ipDocGetEncryptionKind(const IPDoc* doc);

// ---------------------------------------------------------------------------
// Keys and ciphers (also for the writer)

// The bytes of a file key that a key length asks for, held to the 5 to 16 the
// handler supports.
int ipFileKeyLength(int bytes);
// Algorithm 3.1a: the 16-byte AES key of an object.
void ipObjectKeyAES(uint8_t key[16], const uint8_t* fileKey, int keyLength, int number, int generation);
// Algorithm 3.1: an RC4 state keyed for an object.
void ipObjectKeyRC4(IPRC4State* state, const uint8_t* fileKey, int keyLength, int number, int generation);
// AES-CBC encryption of length bytes with a fresh random initialisation vector
// written first and PKCS#5 padding (1 to 16 bytes); *length becomes the output
// length. A new heap buffer (free()), NULL when no memory.
// The key is 16 bytes, or 32 (AES-256) when keyLength says so.
uint8_t* ipAESEncryptData(const uint8_t* key, const uint8_t* bytes, int* length, int keyLength = 16);
// A new heap buffer of the string encrypted for an object with the save
// settings (AES: initialisation vector, data, padding; RC4: same length), its
// length in *length. NULL when no memory.
uint8_t* encryptString(IPDoc* doc, const IPString* string, int number, int generation, int* length);

// The AES cipher object for the file feed and the writer.
CRijndael* ipAESCreate();
void ipAESSetKey(CRijndael* cipher, const uint8_t key[16], const uint8_t iv[16]);
void ipAESFree(CRijndael* cipher);
// One block, chained in CBC mode.
void ipAESEncryptBlock(CRijndael* cipher, const uint8_t in[16], uint8_t out[16]);
void ipAESDecryptBlock(CRijndael* cipher, uint8_t block[16]);

// The record-level algorithms behind the set-up and the settings. The Encrypt
// dictionary supplies O, U and P, the trailer the ID. Each returns 0 or the
// error code it recorded.
// The file key of password bytes as the algorithm takes them (Algorithm 3.2),
// stored into the record.
int ipSecurityComputeFileKey(
    IPSecurity* security, const char* password, int length, IPDict* encrypt, IPDict* trailer);
// U of a typed password (Algorithms 3.4 and 3.5); the file key goes into the record.
int ipSecurityComputeU(
    IPSecurity* security, const char* password, int length, IPDict* encrypt, IPDict* trailer, uint8_t u[32]);
// O of a typed owner and user password (Algorithm 3.3).
void ipSecurityComputeO(const IPSecurity* security, const char* owner, int ownerLength, const char* user,
    int userLength, uint8_t o[32]);
// The password hash of AES-256 revisions 5 (one SHA-256) and 6 (SHA-256, then
// rounds of AES-128 and SHA-256/384/512) over the password bytes (at most 127 bytes
// are used), the 8-byte salt and the 48 bytes of U (the owner's hashes; NULL
// for the user's). Writes 32 bytes.
void ipSecurityHashAES256(
    int R, const uint8_t* password, int length, const uint8_t salt[8], const uint8_t* u48, uint8_t out[32]);
// The Encrypt entries of AES-256 (U, UE, O, OE, Perms) for the record's
// passwords, file key and P, with fresh salts. Returns 0, or 4 without memory.
int ipSecurityMakeAES256(const IPSecurity* security, uint8_t u[48], uint8_t ue[32], uint8_t o[48],
    uint8_t oe[32], uint8_t perms[16]);
// Passwords come in as typed (UTF-8, from the GUI's password box and the
// command line); these are the bytes one stands for at revision R: its
// PDFDocEncoding for R 2 to 4, its SASLprep (RFC 4013) for R 5 and 6. Text
// that is not UTF-8, holds a character PDFDocEncoding lacks or that SASLprep
// refuses, goes in as the bytes given. Writes at most IP_PASSWORD_BYTES bytes
// into out; returns the count. The checks and computations below that take a
// password take it typed and convert it through this; a check that refuses
// the converted bytes tries the bytes given.
int ipSecurityPasswordBytes(int R, const char* password, int length, char out[IP_PASSWORD_BYTES]);
// Algorithm 3.6: 0 when the password is the user password, else 29.
int ipSecurityCheckUser(
    IPSecurity* security, const char* password, int length, IPDict* encrypt, IPDict* trailer);
// Algorithm 3.7: 0 when the password is the owner password, else 29.
int ipSecurityCheckOwner(
    IPSecurity* security, const char* password, int length, IPDict* encrypt, IPDict* trailer);

// ---------------------------------------------------------------------------
// Settings of the next save (a NULL document gives 0 or does nothing)

int ipDocGetUserPassword(IPDoc* doc, char* buffer /* 33 bytes */);
void ipDocSetUserPassword(IPDoc* doc, const char* bytes, int length, int mark);
int ipDocGetOwnerPassword(IPDoc* doc, char* buffer /* 33 bytes */);
void ipDocSetOwnerPassword(IPDoc* doc, const char* bytes, int length, int mark);
int ipDocGetEncryptMethod(IPDoc* doc, int* R);
void ipDocSetEncryptMethod(IPDoc* doc, int V);
int ipDocIsAES(IPDoc* doc);
void ipDocSetAES(IPDoc* doc, int flag);
int ipDocGetEncryptMetadata(IPDoc* doc);
void ipDocSetEncryptMetadata(IPDoc* doc, int value);
int ipDocCanPrint(IPDoc* doc, int* highQuality);
void ipDocSetPrint(IPDoc* doc, int allow, int highQuality);
int ipDocCanExtract(IPDoc* doc);
void ipDocSetExtract(IPDoc* doc, int flag);
int ipDocGetCopyPermission(IPDoc* doc);
void ipDocSetCopyPermission(IPDoc* doc, int flag);
int ipDocGetChangeLevel(IPDoc* doc);
void ipDocSetChangeLevel(IPDoc* doc, int level);
int ipDocChangesAllowed(IPDoc* doc);
int ipDocLevelAllowsEdit(IPDoc* doc);
int ipDocLevelAllowsComments(IPDoc* doc);
int ipDocHasOwnerAccess(IPDoc* doc);
int ipDocCheckOwnerPassword(IPDoc* doc, const char* password, int length);
int ipDocEmptyUserPasswordOpens(IPDoc* doc);
