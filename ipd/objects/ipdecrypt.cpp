// The Standard security handler: the Encrypt dictionary, password checks, the
// file key and per-object keys, decryption of streams (through their file
// feed) and strings, string encryption for the writer, and the security
// settings of the next save.
#include "ipdecrypt.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/text/saslprep.h"
#include "global/text/utils.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfilefeed.h"
#include "ipfstream.h"
#include "ipmd5.h"
#include "ipnametree.h"
#include "ipnettleapi.h"
#include "ipobjarray.h"
#include "ipobjpriv.h"
#include "iprijndael.h"
#include "ipsha2.h"
#include "ipsettings.h"
#include "ipstring.h"
#include "ipxref.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string.h>

namespace {

// The padding of Algorithm 3.2: appended to passwords shorter than 32 bytes.
const uint8_t kPadding[32]
    = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E,
        0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// Scrubs key material and passwords from the stack or the heap.
struct Scrub {
    // The memory is borrowed, not owned. Declare a Scrub after the buffer it covers, so that it is
    // destroyed first and the wipe runs while the buffer still exists.
    void* data;
    size_t size;
    // A plain memset just before the end of a lifetime may be removed as a dead store;
    // explicit_bzero is not.
    ~Scrub() { explicit_bzero(data, size); }
};

// The record of the file as it was opened. Decryption reads it, and ipDecryptSetup fills it; null
// comes back only for a null document.
IPSecurity* readState(IPDoc* doc)
{
    return doc ? &doc->security : nullptr;
}

// The settings for the next save, which start as a copy of the opened file's record once
// ipDecryptSetup has succeeded. The getters and setters at the end work on this one, so a change
// there leaves decryption of the open file alone.
IPSecurity* saveState(IPDoc* doc)
{
    return doc ? &doc->saveSecurity : nullptr;
}

bool modernRevision(int R)
{
    // These revisions get 50 extra MD5 rounds, 20 RC4 passes instead of one, and a key length that
    // may exceed 5 bytes. Any other value that reaches the RC4 code takes the short path of
    // revision 2.
    return R == 3 || R == 4;
}

// AES-256 (V 5): revision 5 (an early draft's) and 6.
bool aes256Revision(int R)
{
    // The answer also picks how a typed password is converted (SASLprep here, PDFDocEncoding
    // otherwise) and whether the file key is unwrapped from UE or OE instead of being derived from
    // the password.
    return R == 5 || R == 6;
}

// The permission bits that must read as set: 0xF0C0 from revision 3 on.
int reservedPermissionBits(int R)
{
    // Callers OR the result into P. A P of 0x0004 thus becomes 0xF0C4 from revision 3 on and
    // 0x00C4 below it.
    return R >= 3 ? 0xF0C0 : 0xC0;
}

// MD5 of the bytes hashed so far into out; a digest that cannot be had (no
// memory) records 4 and returns it.
int md5Finish(MD5& md5, uint8_t out[16])
{
    // After this the object has to be given init() before it hashes again, as the 50-round loops
    // do.
    md5.finalize();
    // The digest comes as a heap block that belongs to this function, so it is wiped and freed
    // once it has been copied.
    uint8_t* digest = md5.raw_digest();
    if (!digest)
        return OLK_ERROR_OR_RAW(OLK_E_OUT_OF_MEMORY, "raw_digest");
    std::memcpy(out, digest, 16);
    explicit_bzero(digest, 16);
    std::free(digest);
    return 0;
}

// Fills exactly 32 bytes whatever comes in. "abc" gives its 3 bytes and then the first 29 of the
// padding; a null or negative-length password gives the whole padding; anything past 32 bytes is
// cut.
void padPassword(const char* password, int length, uint8_t out[32])
{
    if (!password || length < 0)
        length = 0;
    int n = length > 32 ? 32 : length;
    if (n)
        std::memcpy(out, password, static_cast<size_t>(n));
    std::memcpy(out + n, kPadding, static_cast<size_t>(32 - n));
}

// The first 32 bytes of a string entry (zero-filled when shorter); false when absent.
bool string32(IPDict* dict, const char* key, uint8_t out[32])
{
    IPObj* v = ipDictGetQuietStr(dict, key, IPOBJ_STRING);
    if (!v || !v->v.string)
        return false;
    // Zeroing first is what fills up a short entry; a longer one is cut by the copy below.
    std::memset(out, 0, 32);
    int n = ipStringGetLength(v->v.string);
    std::memcpy(out, ipStringGetData(v->v.string), static_cast<size_t>(n < 0 ? 0 : (n > 32 ? 32 : n)));
    return true;
}

// The first element of the trailer's ID array: 34 when there is no ID, 35 when
// its first element is not a string.
int firstId(IPDict* trailer, const IPString** id)
{
    IPObj* array = ipDictGetQuietStr(trailer, "ID", IPOBJ_ARRAY);
    if (!array || !array->v.array || ipArrayGetCount(array->v.array) < 1)
        return OLK_SET_ERROR(OLK_E_MISSING_KEY, "/ID missing from trailer. Cannot decrypt");
    IPObj* first = &array->v.array->items[0];
    // The first element may be an indirect reference, which is resolved in the document that owns
    // the array. The string handed back is borrowed from the document.
    if (first->type == IPOBJ_REF)
        first = ipDocResolveRef(array->v.array->owner, first->v.ref);
    if (!first || first->type != IPOBJ_STRING || !first->v.string)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Expected string for ID[1]");
    *id = first->v.string;
    return 0;
}

// RC4 of 16 or 32 bytes with the key, then (R 3 and 4) 19 more times with the
// key XORed with 1 to 19.
void rc4Rounds(uint8_t* data, size_t size, const uint8_t* key, int keyLength, bool modern)
{
    // The key may have at most 16 bytes, the size of the round buffer. Since RC4 is its own
    // inverse, checkOwnerBytes undoes these passes by running them in the opposite order, from 19
    // down to 0.
    IPRC4State state;
    Scrub scrubState {&state, sizeof state};
    rc4_init(&state, key, keyLength);
    rc4_crypt(&state, data, size);
    if (!modern)
        return;
    uint8_t round[16];
    Scrub scrubRound {round, sizeof round};
    for (int i = 1; i <= 19; ++i) {
        for (int k = 0; k < keyLength; ++k)
            round[k] = static_cast<uint8_t>(key[k] ^ i);
        // Each pass starts a new key stream; carrying on with the old state would give bytes that
        // no reader could undo.
        rc4_init(&state, round, keyLength);
        rc4_crypt(&state, data, size);
    }
}

// The key that O is made with (Algorithm 3.3, steps a to d).
int ownerKey(const IPSecurity* s, const char* owner, int ownerLength, const char* user, int userLength,
    uint8_t key[16])
{
    uint8_t padded[32];
    Scrub scrubPadded {padded, sizeof padded};
    // Without an owner password the user password takes its place, so that O can still be made and
    // checked.
    if (!owner || ownerLength <= 0)
        padPassword(user, userLength, padded);
    else
        padPassword(owner, ownerLength, padded);
    MD5 md5;
    Scrub scrubMd5 {&md5, sizeof md5};
    md5.update(padded, 32);
    if (int rc = md5Finish(md5, key))
        return rc;
    if (modernRevision(s->R)) {
        // All 16 bytes are hashed again each time, whereas ipSecurityComputeFileKey feeds back
        // just the key-length bytes. The two loops can't be merged without changing keys shorter
        // than 16 bytes.
        for (int i = 0; i < 50; ++i) {
            md5.init();
            md5.update(key, 16);
            if (int rc = md5Finish(md5, key))
                return rc;
        }
    }
    return 0;
}

// Says how much of the 16-byte digest from ownerKey is used as the RC4 key: 5 bytes for revision
// 2, and the file key length for revisions 3 and 4.
int ownerKeyLength(const IPSecurity* s)
{
    return modernRevision(s->R) ? ipFileKeyLength(s->keyLength) : 5;
}

// Keeps the thread's error across a check whose failure only answers a
// question: the caller's error (or none) is what stays recorded.
struct ErrorKeep {
    // The restore happens at the end of the scope, so the code around a check limits the scope to
    // the call whose error is to be dropped. Return codes are not affected and can still be
    // tested.
    OLKErrorState kept;
    ErrorKeep() { olkErrorSave(&kept); }
    ~ErrorKeep() { olkErrorRestore(&kept); }
};

// The document's Encrypt dictionary: the cross-reference's Encrypt object,
// else a direct Encrypt dictionary of the trailer.
IPDict* docEncrypt(IPDoc* doc)
{
    // Once the cross-reference names an Encrypt object, the trailer is no longer consulted: a
    // reference that does not lead to a dictionary gives null. The dictionary is borrowed from the
    // document.
    if (uint32_t ref = ipXRefGetEncrypt(doc)) {
        IPObj* v;
        {
            // The inner block ends the ErrorKeep right after the lookup, so a failed resolve shows
            // up as a null value and not as a recorded error.
            ErrorKeep keep;
            v = ipDocResolveRef(doc, ref);
        }
        return v && v->type == IPOBJ_DICT ? v->v.dict : nullptr;
    }
    IPObj* v = ipDictGetQuietStr(ipXRefGetTrailer(doc), "Encrypt", IPOBJ_DICT);
    return v ? v->v.dict : nullptr;
}

IPDict* docTrailer(IPDoc* doc)
{
    return ipXRefGetTrailer(doc);
}

// The field must have IP_PASSWORD_MAX + 1 bytes. It is wiped as a whole before the copy, so no
// tail of a longer earlier password stays and a zero byte follows the new one. For the same reason
// bytes must not point into the field itself.
void storePassword(char* field, int32_t* fieldLength, const char* bytes, int length)
{
    explicit_bzero(field, IP_PASSWORD_MAX + 1);
    int n = !bytes || length < 0 ? 0 : (length > IP_PASSWORD_MAX ? IP_PASSWORD_MAX : length);
    if (n)
        std::memcpy(field, bytes, static_cast<size_t>(n));
    *fieldLength = n;
}

// Lengths taken from a record are brought into 0 to IP_PASSWORD_MAX before they are used to copy
// or compare, so an odd value can't reach past the field.
int passwordLength(int32_t length)
{
    return length < 0 ? 0 : (length > IP_PASSWORD_MAX ? IP_PASSWORD_MAX : length);
}

bool samePassword(const char* a, int32_t aLength, const char* b, int32_t bLength)
{
    // Passwords are compared as counted bytes, not as C strings, so zero bytes inside them count.
    // Two empty passwords are equal.
    int n = passwordLength(aLength);
    return n == passwordLength(bLength) && std::memcmp(a, b, static_cast<size_t>(n)) == 0;
}

// Reads one entry of CF into a crypt filter record.
void readCryptFilter(IPDict* cf, IPName* name, IPCryptFilter* record)
{
    // The record must arrive as a copy of the identity record. Whatever the entry leaves out, or
    // names with an unknown CFM, then keeps the identity's value.
    IPObj* entry = ipDictGetQuietStr(cf, name->text, IPOBJ_DICT);
    if (!entry || !entry->v.dict)
        return; // stays a copy of the identity record
    IPDict* d = entry->v.dict;
    IPObj* cfm = ipDictGetQuietStr(d, "CFM", IPOBJ_NAME);
    if (ipObjIsName(cfm, "V2"))
        record->method = IP_CRYPT_V2;
    else if (ipObjIsName(cfm, "AESV2"))
        record->method = IP_CRYPT_AESV2;
    else if (ipObjIsName(cfm, "AESV3"))
        record->method = IP_CRYPT_AESV3;
    IPObj* event = ipDictGetQuietStr(d, "AuthEvent", IPOBJ_NAME);
    if (ipObjIsName(event, "DocOpen"))
        record->authEvent = IP_CRYPT_DOC_OPEN;
    else if (ipObjIsName(event, "EFOpen"))
        record->authEvent = IP_CRYPT_EF_OPEN;
    if (IPObj* length = ipDictGetQuietStr(d, "Length", IPOBJ_INT))
        record->length = length->v.i;
    // The name is set only after the entry has proved to be a dictionary. readCryptFilters
    // compares it with the key to tell a filter that was read from one that was not.
    record->name = name;
}

int readCryptFilters(IPSecurity* s, IPDict* encrypt)
{
    IPObj* cfValue = ipDictGetQuietStr(encrypt, "CF", IPOBJ_DICT);
    if (!cfValue || !cfValue->v.dict)
        return OLK_SET_ERROR(OLK_E_MISSING_KEY, "/CF missing from Encrypt V4 dictionary");
    IPDict* cf = cfValue->v.dict;
    IPCryptFilter identity {};
    identity.method = IP_CRYPT_NONE;
    identity.authEvent = IP_CRYPT_DOC_OPEN;
    identity.name = ipNameIntern("Identity");
    s->cryptFilters[IP_CF_IDENTITY] = identity;
    // The order matches the record slots, which are addressed as IP_CF_STMF + i. Changing it would
    // swap the filters of streams, strings and embedded files.
    const char* keys[3] = {"StmF", "StrF", "EFF"};
    IPName* names[3] = {};
    for (int i = 0; i < 3; ++i) {
        // Each slot starts as identity, so a missing StmF, StrF or EFF means that its kind of data
        // is not encrypted.
        s->cryptFilters[IP_CF_STMF + i] = identity;
        IPObj* name = ipDictGetQuietStr(encrypt, keys[i], IPOBJ_NAME);
        if (name && name->v.name) {
            names[i] = name->v.name;
            readCryptFilter(cf, name->v.name, &s->cryptFilters[IP_CF_STMF + i]);
        }
    }
    // Streams and strings are opened with the document whatever their filter's AuthEvent says; the
    // EFF record keeps the event that was read.
    s->cryptFilters[IP_CF_STMF].authEvent = IP_CRYPT_DOC_OPEN;
    s->cryptFilters[IP_CF_STRF].authEvent = IP_CRYPT_DOC_OPEN;
    // Further filters of CF follow the EFF record, so that StmF, StrF and EFF
    // keep their places; a stream may name any of them.
    int count = IP_CF_EFF + 1;
    // Filters that no longer fit into the table are left out; ipDecryptFindCryptFilter then
    // answers with the StmF record when a stream names one of them.
    for (IPDictEntry* e = ipDictFirstEntry(cf); e && count < IP_CRYPT_FILTER_MAX; e = ipDictNextEntry(e)) {
        IPName* key = ipDictEntryGetName(e);
        // Names are compared by pointer, as interned names allow. Filters that already have a slot
        // are skipped, so StdCF used for both StmF and StrF is not entered a third time.
        if (!key || key == names[0] || key == names[1] || key == names[2] || key == identity.name)
            continue;
        IPCryptFilter record = identity;
        readCryptFilter(cf, key, &record);
        if (record.name != key)
            continue; // not a dictionary
        s->cryptFilters[count++] = record;
    }
    s->cryptFilterCount = count;
    return 0;
}

// The object key's digest (Algorithms 3.1 and 3.1a).
void objectDigest(
    uint8_t out[16], const uint8_t* fileKey, int keyLength, int number, int generation, bool aes)
{
    if (keyLength < 0)
        keyLength = 0;
    if (keyLength > 16)
        keyLength = 16;
    // The low three bytes of the object number and the low two of the generation, lowest byte
    // first. Object 258, generation 0, gives 02 01 00 00 00. The four letters after them are the
    // salt for AES.
    uint8_t extra[9] = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
        static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(generation),
        static_cast<uint8_t>(generation >> 8), 's', 'A', 'l', 'T'};
    MD5 md5;
    Scrub scrubMd5 {&md5, sizeof md5};
    md5.update(fileKey, static_cast<size_t>(keyLength));
    // RC4 hashes just the first 5 of these bytes and AES all 9, so the same object has different
    // keys under the two ciphers.
    md5.update(extra, aes ? 9 : 5);
    if (md5Finish(md5, out))
        std::memset(out, 0, 16);
}

int objectKeyLength(int keyLength)
{
    // The object key is 5 bytes longer than the file key, up to the 16 bytes an MD5 digest can
    // give: 5 becomes 10, 11 becomes 16, and 16 stays 16.
    int n = keyLength + 5;
    return n > 16 ? 16 : (n < 5 ? 5 : n);
}

// A cipher on the stack whose round keys are scrubbed when it goes.
struct ScopedAES {
    // The cipher is built inside raw storage so that the memory outlives the object and can be
    // wiped after its destructor has run. A plain member would be gone before that.
    alignas(CRijndael) unsigned char storage[sizeof(CRijndael)];
    CRijndael* aes;
    ScopedAES()
        : aes(new (storage) CRijndael())
    { }
    ~ScopedAES()
    {
        // The destructor comes before the wipe, since it must still find a whole object.
        aes->~CRijndael();
        explicit_bzero(storage, sizeof storage);
    }
};

// The first n bytes of a string entry; false when absent or shorter.
bool stringBytes(IPDict* dict, const char* key, uint8_t* out, int n)
{
    IPObj* v = ipDictGetQuietStr(dict, key, IPOBJ_STRING);
    // Unlike string32, this refuses a short entry instead of filling it with zeros: half a salt or
    // half a wrapped key is of no use. Bytes beyond n are ignored.
    if (!v || !v->v.string || ipStringGetLength(v->v.string) < n)
        return false;
    std::memcpy(out, ipStringGetData(v->v.string), static_cast<size_t>(n));
    return true;
}

// AES-256 in CBC mode with a zero initialisation vector and no padding over
// 32 bytes: how UE and OE hold the file key.
void wrapKey(const uint8_t key[32], const uint8_t in[32], uint8_t out[32], bool encrypt)
{
    // 32 bytes are exactly two AES blocks, which is why no padding is needed and the wrapped key
    // is as long as the key.
    ScopedAES cipher;
    cipher.aes->set_key(key, nullptr, 32, 16);
    if (encrypt)
        cipher.aes->encrypt_cbc(in, out, 32);
    else
        cipher.aes->decrypt_cbc(in, out, 32);
}

// Checks a password against the 48 bytes of U or O (hash, validation salt, key
// salt) and, when it matches, unwraps the file key from UE or OE.
int checkAES256(IPSecurity* s, const char* password, int length, IPDict* encrypt, bool owner)
{
    uint8_t u[48];
    uint8_t entry[48];
    uint8_t wrapped[32];
    // U is read for the owner check too, because the owner's hashes also cover all 48 bytes of it.
    if (!stringBytes(encrypt, "U", u, 48) || (owner && !stringBytes(encrypt, "O", entry, 48)))
        return OLK_SET_ERROR(OLK_E_MISSING_KEY, "%s key missing or too short in encrypt dict", owner ? "Owner" : "User");
    if (!owner)
        std::memcpy(entry, u, 48);
    if (!stringBytes(encrypt, owner ? "OE" : "UE", wrapped, 32))
        return OLK_SET_ERROR(OLK_E_MISSING_KEY, "/%s missing or too short in encrypt dict", owner ? "OE" : "UE");
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(password ? password : "");
    if (length < 0 || !password)
        length = 0;
    uint8_t hash[32];
    Scrub scrubHash {hash, sizeof hash};
    // An entry holds the hash in bytes 0 to 31, the validation salt in 32 to 39 and the key salt
    // in 40 to 47. This first hash, made with the validation salt, just answers whether the
    // password fits.
    ipSecurityHashAES256(s->R, bytes, length, entry + 32, owner ? u : nullptr, hash);
    if (std::memcmp(hash, entry, 32) != 0)
        return OLK_SET_ERROR(OLK_E_MISMATCH, "Invalid user password"); // what a wrong password says for every handler
    // The same password with the other salt gives a second value, which is not stored in the file.
    // It is the key that unwraps UE or OE, and it replaces the first hash in the buffer.
    ipSecurityHashAES256(s->R, bytes, length, entry + 40, owner ? u : nullptr, hash);
    // The file key is written only after a match, so a refused password leaves the one in the
    // record as it was.
    wrapKey(hash, wrapped, s->fileKey, false);
    return 0;
}

// Perms, decrypted with the file key, repeats P in its first four bytes and
// holds "adb" at 9 to 11. A file whose Perms does not agree is opened with P,
// as other readers do: only the permissions are in doubt, not the key.
void readPerms(IPSecurity* s, IPDict* encrypt)
{
    uint8_t perms[16];
    Scrub scrubPerms {perms, sizeof perms};
    if (!stringBytes(encrypt, "Perms", perms, 16))
        return;
    {
        ScopedAES cipher;
        // The file key must be in place by now, which is why ipDecryptSetup calls this after the
        // password check.
        cipher.aes->set_key(s->fileKey, nullptr, 32, 16);
        cipher.aes->decrypt_block(perms, perms);
    }
    if (std::memcmp(perms + 9, "adb", 3) != 0)
        return;
    // P is stored lowest byte first: FC FF FF FF reads as 0xFFFFFFFC, which is -4 as a signed
    // number.
    uint32_t p = uint32_t(perms[0]) | (uint32_t(perms[1]) << 8) | (uint32_t(perms[2]) << 16)
        | (uint32_t(perms[3]) << 24);
    s->P = static_cast<int32_t>(p) | reservedPermissionBits(s->R);
}

// A whole-record copy with the passwords scrubbed when it goes.
struct SecurityCopy {
    // Password checks write into the record they get: the file key, and sometimes the user
    // password. Questions such as ipDocCheckOwnerPassword therefore run on a copy, and the
    // document's records don't change when the answer is no.
    IPSecurity record;
    explicit SecurityCopy(const IPSecurity& from)
        : record(from)
    { }
    ~SecurityCopy() { ipSecurityWipe(&record); }
};

// A typed password as the algorithms of a revision take it, scrubbed when it goes.
struct TypedPassword {
    // The converted bytes are counted by length and need not end in a zero byte. The given pointer
    // is borrowed, so the caller's password must outlive this object.
    char bytes[IP_PASSWORD_BYTES];
    int length;
    const char* given;
    int givenLength;
    TypedPassword(int R, const char* password, int passwordLength)
        : length(ipSecurityPasswordBytes(R, password, passwordLength, bytes))
        , given(password ? password : "")
        , givenLength(password && passwordLength > 0 ? passwordLength : 0)
    { }
    ~TypedPassword() { explicit_bzero(bytes, sizeof bytes); }
    bool asGiven() const
    {
        // True when conversion changed nothing, so that a second try would repeat the first. An e
        // with an acute accent typed as UTF-8 is C3 A9 but E9 in PDFDocEncoding, so there the two
        // differ.
        return length == givenLength && std::memcmp(bytes, given, static_cast<size_t>(length)) == 0;
    }
};

// Runs a password check with the bytes a typed password stands for, then,
// when they are refused and differ from the bytes given, with those: files
// whose maker took the typed bytes as they were still open.
template <typename Check>
int checkTyped(int R, const char* password, int length, Check check)
{
    TypedPassword typed(R, password, length);
    int rc = check(typed.bytes, typed.length);
    // Only a mismatch earns the second try; a missing key or a lack of memory would fail the same
    // way again and is returned at once.
    if (rc == OLK_E_MISMATCH && !typed.asGiven()) {
        // The first refusal is forgotten here; otherwise it would stay recorded even when the
        // second try succeeds.
        olkClearError();
        rc = check(typed.given, typed.givenLength);
    }
    return rc;
}

} // namespace

// ---------------------------------------------------------------------------
// The record

int ipFileKeyLength(int bytes)
{
    // Limits an RC4 or AES-128 file key to 5 to 16 bytes (40 to 128 bits). The 32 of an AES-256
    // record also comes out as 16, so the AES-256 paths pass 32 themselves and don't use this
    // result.
    return bytes < 5 ? 5 : (bytes > 16 ? 16 : bytes);
}

void ipSecurityInit(IPSecurity* security)
{
    if (!security)
        return;
    ipSecurityWipe(security);
    // The permissions start with the low 16 bits set except the lowest two.
    security->P = 0xfffc;
}

void ipSecurityWipe(IPSecurity* security)
{
    // An all-zero record is a valid empty one: encryption off, no crypt filters, and both
    // passwords empty.
    if (security)
        explicit_bzero(security, sizeof *security);
}

void ipDecryptRelease(IPDoc* doc)
{
    if (!doc)
        return;
    ipSecurityWipe(readState(doc));
    ipSecurityWipe(saveState(doc));
}

// ---------------------------------------------------------------------------
// Keys

int ipSecurityComputeFileKey(
    IPSecurity* s, const char* password, int length, IPDict* encrypt, IPDict* trailer)
{
    if (!s)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No security record");
    uint8_t padded[32];
    Scrub scrubPadded {padded, sizeof padded};
    // The order of what is hashed from here on is fixed: padded password, O, P, ID and, where it
    // applies, four FF bytes. Any other order gives a different key. O and P must therefore be in
    // the dictionary before a key is computed for it.
    padPassword(password, length, padded);
    uint8_t o[32];
    if (!string32(encrypt, "O", o))
        return OLK_SET_ERROR(OLK_E_MISSING_KEY, "No owner key in encrypt dict");
    IPObj* p = ipDictGetQuietStr(encrypt, "P", IPOBJ_INT);
    if (!p)
        return OLK_SET_ERROR(OLK_E_MISSING_KEY, "No permissions key in encrypt dict");
    const IPString* id = nullptr;
    if (int rc = firstId(trailer, &id))
        return rc;
    // P is hashed as the dictionary has it. The P in the record has had the reserved bits set and
    // could give a different key. Going through unsigned, -4 becomes FC FF FF FF, lowest byte
    // first.
    uint32_t pv = static_cast<uint32_t>(p->v.i);
    uint8_t pBytes[4] = {static_cast<uint8_t>(pv), static_cast<uint8_t>(pv >> 8),
        static_cast<uint8_t>(pv >> 16), static_cast<uint8_t>(pv >> 24)};
    MD5 md5;
    Scrub scrubMd5 {&md5, sizeof md5};
    md5.update(padded, 32);
    md5.update(o, 32);
    md5.update(pBytes, 4);
    int idLength = ipStringGetLength(id);
    md5.update(reinterpret_cast<const uint8_t*>(ipStringGetData(id)),
        static_cast<size_t>(idLength < 0 ? 0 : idLength));
    // Leaving the metadata unencrypted changes the key itself, so encryptMetadata has to be set in
    // the record before the key is computed.
    if ((s->V == 3 || s->V == 4) && !s->encryptMetadata) {
        const uint8_t ff[4] = {0xff, 0xff, 0xff, 0xff};
        md5.update(ff, 4);
    }
    uint8_t digest[16];
    Scrub scrubDigest {digest, sizeof digest};
    if (int rc = md5Finish(md5, digest))
        return rc;
    if (modernRevision(s->R)) {
        // Each round hashes just the first n bytes of the digest before it, so a wrong key length
        // spoils the whole key and not merely its tail.
        int n = ipFileKeyLength(s->keyLength);
        for (int i = 0; i < 50; ++i) {
            md5.init();
            md5.update(digest, static_cast<size_t>(n));
            if (int rc = md5Finish(md5, digest))
                return rc;
        }
    }
    // The whole digest is kept; the key is its first key-length bytes (5 for R 2).
    std::memcpy(s->fileKey, digest, 16);
    return 0;
}

namespace {

// U of password bytes as the algorithm takes them.
int computeUBytes(
    IPSecurity* s, const char* password, int length, IPDict* encrypt, IPDict* trailer, uint8_t u[32])
{
    // The file key lands in the record as a by-product. A password check that succeeds by
    // comparing U has thereby also set up decryption.
    if (int rc = ipSecurityComputeFileKey(s, password, length, encrypt, trailer))
        return rc;
    // Revision 2: U is the 32 padding bytes encrypted once with the 5-byte key, so it depends on
    // nothing but the file key.
    if (!modernRevision(s->R)) {
        std::memcpy(u, kPadding, 32);
        rc4Rounds(u, 32, s->fileKey, 5, false);
        return 0;
    }
    const IPString* id = nullptr;
    if (int rc = firstId(trailer, &id))
        return rc;
    // Revisions 3 and 4: the MD5 of the padding and the file's ID is encrypted in 20 passes. That
    // gives 16 meaningful bytes.
    MD5 md5;
    md5.update(kPadding, 32);
    int idLength = ipStringGetLength(id);
    md5.update(reinterpret_cast<const uint8_t*>(ipStringGetData(id)),
        static_cast<size_t>(idLength < 0 ? 0 : idLength));
    if (int rc = md5Finish(md5, u))
        return rc;
    rc4Rounds(u, 16, s->fileKey, ipFileKeyLength(s->keyLength), true);
    // Readers compare only the first 16 bytes; the rest is filler.
    std::memcpy(u + 16, kPadding, 16);
    return 0;
}

} // namespace

int ipSecurityComputeU(
    IPSecurity* s, const char* password, int length, IPDict* encrypt, IPDict* trailer, uint8_t u[32])
{
    // A null record gets through the conversion as revision 0 and is reported by
    // ipSecurityComputeFileKey.
    TypedPassword typed(s ? s->R : 0, password, length);
    return computeUBytes(s, typed.bytes, typed.length, encrypt, trailer, u);
}

void ipSecurityComputeO(
    const IPSecurity* s, const char* owner, int ownerLength, const char* user, int userLength, uint8_t o[32])
{
    if (!s || !o)
        return;
    // Both passwords are converted the way the revision wants them, the same way the checks
    // convert them when the file is opened; otherwise non-ASCII passwords would not match later.
    TypedPassword typedOwner(s->R, owner, ownerLength);
    TypedPassword typedUser(s->R, user, userLength);
    uint8_t key[16];
    Scrub scrubKey {key, sizeof key};
    // There is no return value: if the key can't be made, O comes back zeroed and the error stays
    // recorded.
    if (ownerKey(s, typedOwner.bytes, typedOwner.length, typedUser.bytes, typedUser.length, key)) {
        std::memset(o, 0, 32);
        return;
    }
    // O is the padded user password encrypted with a key made from the owner password. This is
    // what lets checkOwnerBytes get the user password back from the owner's.
    padPassword(typedUser.bytes, typedUser.length, o);
    rc4Rounds(o, 32, key, ownerKeyLength(s), modernRevision(s->R));
}

void ipSecurityHashAES256(
    int R, const uint8_t* password, int length, const uint8_t salt[8], const uint8_t* u48, uint8_t out[32])
{
    if (!password || length < 0)
        length = 0;
    // Longer passwords count by their first 127 bytes, both when the entries are made and when
    // they are checked.
    if (length > 127)
        length = 127;
    size_t n = static_cast<size_t>(length);
    size_t extra = u48 ? 48 : 0;
    IPSha2 sha;
    Scrub scrubSha {&sha, sizeof sha};
    ipSha2Init(&sha, 256);
    ipSha2Update(&sha, password, n);
    ipSha2Update(&sha, salt, 8);
    if (u48)
        ipSha2Update(&sha, u48, 48);
    uint8_t k[64];
    Scrub scrubK {k, sizeof k};
    int kLength = ipSha2Final(&sha, k);
    // Revision 5 stops at this single SHA-256; revision 6 goes on to the hardened loop below.
    if (R != 6) {
        std::memcpy(out, k, 32);
        return;
    }
    // Each round hashes 64 repetitions of password, K and U encrypted with the
    // first half of K (the second half is the chain); the encrypted bytes pick
    // the next hash and, after 64 rounds, when to stop.
    size_t capacity = (n + 64 + extra) * 64;
    uint8_t* k1 = static_cast<uint8_t*>(std::malloc(capacity));
    if (!k1) {
        std::memset(out, 0, 32); // matches nothing: the password is refused
        return;
    }
    for (int round = 0;; ++round) {
        // The unit is worked out anew each round because K changes between 32, 48 and 64 bytes
        // with the hash that made it.
        size_t unit = n + static_cast<size_t>(kLength) + extra;
        std::memcpy(k1, password, n);
        std::memcpy(k1 + n, k, static_cast<size_t>(kLength));
        if (u48)
            std::memcpy(k1 + n + kLength, u48, extra);
        // The first unit is already in place, so it is copied into the other 63 positions.
        for (int r = 1; r < 64; ++r)
            std::memcpy(k1 + r * unit, k1, unit);
        size_t total = unit * 64; // whole AES blocks
        {
            ScopedAES cipher;
            cipher.aes->set_key(k, k + 16, 16, 16);
            cipher.aes->encrypt_cbc(k1, k1, total);
        }
        int sum = 0;
        // The rule wants the first 16 bytes as one big number modulo 3. As 256 leaves 1 when
        // divided by 3, the sum of the bytes has the same remainder.
        for (int i = 0; i < 16; ++i)
            sum += k1[i];
        int bits = sum % 3 == 0 ? 256 : (sum % 3 == 1 ? 384 : 512);
        kLength = ipSha2(bits, k1, total, k);
        // Rounds count from 0, so at least 64 are run. After the 64th the last byte must be at
        // most 32, after the 65th at most 33, and so on. The limit reaches 255 at the 287th round,
        // so the loop ends there at the latest.
        if (round >= 63 && k1[total - 1] <= round + 1 - 32)
            break;
    }
    explicit_bzero(k1, capacity);
    std::free(k1);
    // K may be 48 or 64 bytes long at the end; the result is its first 32.
    std::memcpy(out, k, 32);
}

int ipSecurityMakeAES256(
    const IPSecurity* s, uint8_t u[48], uint8_t ue[32], uint8_t o[48], uint8_t oe[32], uint8_t perms[16])
{
    if (!s)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No security record");
    auto password = [](const char* p) { return reinterpret_cast<const uint8_t*>(p); };
    // The record must already hold the file key, which is wrapped here and not made. U has to be
    // finished before O, because both owner hashes cover its 48 bytes.
    TypedPassword user(s->R, s->userPassword, passwordLength(s->userPasswordLength));
    uint8_t key[32];
    Scrub scrubKey {key, sizeof key};
    // One call draws both salts: bytes 32 to 39 for validation and 40 to 47 for the key. The hash
    // that follows fills bytes 0 to 31 and leaves them alone.
    olkSystemRandom(u + 32, 16);
    ipSecurityHashAES256(s->R, password(user.bytes), user.length, u + 32, nullptr, u);
    ipSecurityHashAES256(s->R, password(user.bytes), user.length, u + 40, nullptr, key);
    // The same file key goes into UE and OE under two different keys, so either password leads to
    // it.
    wrapKey(key, s->fileKey, ue, true);
    // Without an owner password of its own the owner's is the user's.
    bool ownOwner = passwordLength(s->ownerPasswordLength) > 0;
    TypedPassword owner(s->R, ownOwner ? s->ownerPassword : s->userPassword,
        passwordLength(ownOwner ? s->ownerPasswordLength : s->userPasswordLength));
    olkSystemRandom(o + 32, 16);
    ipSecurityHashAES256(s->R, password(owner.bytes), owner.length, o + 32, u, o);
    ipSecurityHashAES256(s->R, password(owner.bytes), owner.length, o + 40, u, key);
    wrapKey(key, s->fileKey, oe, true);
    uint32_t p = static_cast<uint32_t>(s->P);
    // Perms is laid out as readPerms expects it: P lowest byte first, four FF bytes, T or F for
    // the metadata, "adb" at 9 to 11, and random filler at the end.
    for (int i = 0; i < 4; ++i)
        perms[i] = static_cast<uint8_t>(p >> (8 * i));
    std::memset(perms + 4, 0xff, 4);
    perms[8] = s->encryptMetadata ? 'T' : 'F';
    std::memcpy(perms + 9, "adb", 3);
    olkSystemRandom(perms + 12, 4);
    ScopedAES cipher;
    cipher.aes->set_key(s->fileKey, nullptr, 32, 16);
    // Perms is a single block, encrypted on its own in place with the file key and without
    // chaining.
    cipher.aes->encrypt_block(perms, perms);
    return 0;
}

namespace {

// Algorithm 3.6 over password bytes as the algorithm takes them.
int checkUserBytes(IPSecurity* s, const char* password, int length, IPDict* encrypt, IPDict* trailer)
{
    // A null record is let through to computeUBytes, which ends in the error that
    // ipSecurityComputeFileKey reports.
    if (s && aes256Revision(s->R))
        return checkAES256(s, password, length, encrypt, false);
    uint8_t u[32];
    Scrub scrubU {u, sizeof u};
    if (int rc = computeUBytes(s, password, length, encrypt, trailer, u))
        return rc;
    IPObj* stored = ipDictGetQuietStr(encrypt, "U", IPOBJ_STRING);
    if (!stored || !stored->v.string)
        return 0;
    uint8_t expected[32];
    string32(encrypt, "U", expected);
    // For revisions 3 and 4 the second half of U is filler that other writers may fill
    // differently, so comparing it would refuse good passwords.
    size_t n = modernRevision(s->R) ? 16 : 32;
    if (std::memcmp(u, expected, n) != 0)
        return OLK_SET_ERROR(OLK_E_MISMATCH, "Invalid user password");
    return 0;
}

// Algorithm 3.7 over password bytes as the algorithm takes them.
int checkOwnerBytes(IPSecurity* s, const char* password, int length, IPDict* encrypt, IPDict* trailer)
{
    // The owner password of AES-256 unwraps the file key itself; the user
    // password cannot be recovered from it.
    if (aes256Revision(s->R))
        return checkAES256(s, password, length, encrypt, true);
    uint8_t key[16];
    Scrub scrubKey {key, sizeof key};
    // An empty owner password stands for the user password, as typed.
    TypedPassword user(s->R, s->userPassword, passwordLength(s->userPasswordLength));
    // Makes the same key that O was encrypted with. Decrypting O with it gives a candidate for the
    // padded user password, and the user check then decides whether it is right.
    if (int rc = ownerKey(s, password, length, user.bytes, user.length, key))
        return rc;
    uint8_t candidate[32];
    Scrub scrubCandidate {candidate, sizeof candidate};
    if (!string32(encrypt, "O", candidate))
        return OLK_SET_ERROR(OLK_E_MISSING_KEY, "No owner key in encrypt dict");
    int n = ownerKeyLength(s);
    IPRC4State state;
    Scrub scrubState {&state, sizeof state};
    if (!modernRevision(s->R)) {
        rc4_init(&state, key, n);
        rc4_crypt(&state, candidate, 32);
    } else {
        uint8_t round[16];
        Scrub scrubRound {round, sizeof round};
        // The passes of rc4Rounds in reverse. Round 0 XORs with nothing, so it is the plain key
        // that was used first.
        for (int i = 19; i >= 0; --i) {
            for (int k = 0; k < n; ++k)
                round[k] = static_cast<uint8_t>(key[k] ^ i);
            rc4_init(&state, round, n);
            rc4_crypt(&state, candidate, 32);
        }
    }
    // The candidate is padded bytes already: it is checked as it is.
    int rc = checkUserBytes(s, reinterpret_cast<const char*>(candidate), 32, encrypt, trailer);
    // The recovered password is kept with its padding, as 32 bytes, which padPassword takes over
    // unchanged. A user password that the record already has is not replaced.
    if (rc == 0 && passwordLength(s->userPasswordLength) == 0)
        storePassword(s->userPassword, &s->userPasswordLength, reinterpret_cast<const char*>(candidate), 32);
    return rc;
}

} // namespace

int ipSecurityPasswordBytes(int R, const char* password, int length, char out[IP_PASSWORD_BYTES])
{
    // The result is counted, not terminated: a password that fills all IP_PASSWORD_BYTES has no
    // zero byte after it.
    explicit_bzero(out, IP_PASSWORD_BYTES);
    if (!password || length <= 0)
        return 0;
    if (length > IP_PASSWORD_BYTES)
        length = IP_PASSWORD_BYTES;
    // Only an answer is wanted: a text that cannot be converted goes in as
    // the bytes given, and leaves no error behind.
    ErrorKeep keep;
    int n = -1;
    // AES-256 takes passwords as normalised UTF-8, the older revisions as PDFDocEncoding. The same
    // typed text can therefore stand for different bytes in two files.
    if (aes256Revision(R)) {
        int written = 0;
        if (olkSaslPrep(password, length, out, IP_PASSWORD_BYTES, &written) == 0)
            n = written;
    } else {
        n = ipPDFDocFromUTF8(password, length, out, IP_PASSWORD_BYTES);
    }
    if (n < 0) {
        std::memcpy(out, password, static_cast<size_t>(length));
        n = length;
    }
    return n;
}

int ipSecurityCheckUser(IPSecurity* s, const char* password, int length, IPDict* encrypt, IPDict* trailer)
{
    // On success the file key is in the record. For the older revisions it is overwritten before
    // the comparison, so after a mismatch it belongs to the refused password; work on a copy if
    // the old one matters.
    return checkTyped(s ? s->R : 0, password, length, [&](const char* bytes, int n) {
        return checkUserBytes(s, bytes, n, encrypt, trailer);
    });
}

int ipSecurityCheckOwner(IPSecurity* s, const char* password, int length, IPDict* encrypt, IPDict* trailer)
{
    if (!s)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No security record");
    // For the RC4-based revisions, success can also fill an empty user password in the record; for
    // AES-256 just the file key is set.
    return checkTyped(s->R, password, length, [&](const char* bytes, int n) {
        return checkOwnerBytes(s, bytes, n, encrypt, trailer);
    });
}

void ipObjectKeyAES(uint8_t key[16], const uint8_t* fileKey, int keyLength, int number, int generation)
{
    // AES takes a 16-byte key: the whole digest (its first min(n + 5, 16)
    // bytes are the object key proper).
    objectDigest(key, fileKey, keyLength, number, generation, true);
}

void ipObjectKeyRC4(IPRC4State* state, const uint8_t* fileKey, int keyLength, int number, int generation)
{
    uint8_t digest[16];
    Scrub scrubDigest {digest, sizeof digest};
    objectDigest(digest, fileKey, keyLength, number, generation, false);
    // A 5-byte file key gives a 10-byte object key and a 16-byte one stays at 16. The state is
    // ready for the first byte of the object's data.
    rc4_init(state, digest, objectKeyLength(keyLength));
}

// ---------------------------------------------------------------------------
// Set-up at open

int ipDocReadPermissions(IPDoc* doc)
{
    // Reads the dictionary directly, so it does not depend on a password or on ipDecryptSetup.
    // Without P the answer is -1, a value with all bits set.
    IPDict* encrypt = docEncrypt(doc);
    IPObj* p = ipDictGetQuietStr(encrypt, "P", IPOBJ_INT);
    if (!p)
        return -1;
    IPObj* r = ipDictGetQuietStr(encrypt, "R", IPOBJ_INT);
    return p->v.i | reservedPermissionBits(r ? r->v.i : 0);
}

int ipDecryptSetup(IPDoc* doc, IPDict* trailer, IPDict* encrypt)
{
    IPSecurity* s = readState(doc);
    if (!s || !encrypt)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No Encrypt dictionary");
    // Whatever the record held is wiped first. Encryption counts as on from here, also when a
    // later step fails and leaves the record partly filled.
    ipSecurityInit(s);
    s->encryptOn = 1;

    // A missing Filter is taken as the standard handler; only a different one is refused.
    IPObj* filter = ipDictGetQuietStr(encrypt, "Filter", -1);
    if (filter && !ipObjIsName(filter, "Standard")) {
        const char* text = filter->type == IPOBJ_NAME && filter->v.name ? filter->v.name->text : "?";
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "Encryption filter '%s' not supported", text);
    }
    IPObj* v = ipDictGetQuietStr(encrypt, "V", IPOBJ_INT);
    if (!v)
        return OLK_SET_ERROR(OLK_E_MISSING_KEY, "/V (Version) missing from encryption");
    IPObj* r = ipDictGetQuietStr(encrypt, "R", IPOBJ_INT);
    int V = v->v.i;
    // A missing R counts as 0 for the version test and gets its own error further down. With V 5
    // it is refused by the version test already, as 0 is not an AES-256 revision.
    int R = r ? r->v.i : 0;
    // Anything newer, or AES-256 keys with an older handler (or the reverse),
    // is refused here rather than reported as a wrong password, which would
    // make the application ask for a password forever.
    if (V > 5 || R > 6 || (V == 5) != aes256Revision(R))
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "Encryption V %d, R %d is not supported", V, R);
    // Without the cipher library no password can be checked nor anything read.
    if (int rc = ipNettleRequire())
        return rc;

    s->V = static_cast<uint8_t>(V < 0 ? 0 : V);
    if (V == 4 || V == 5) {
        if (int rc = readCryptFilters(s, encrypt))
            return rc;
    } else if (V != 0) {
        // Versions 1 to 3 have no CF dictionary, so the table is filled by hand with RC4 for
        // streams and strings. Those two records have no name, and lookups reach the stream record
        // as the fallback.
        s->cryptFilters[IP_CF_IDENTITY].name = ipNameIntern("Identity");
        s->cryptFilters[IP_CF_STMF].method = IP_CRYPT_V2;
        s->cryptFilters[IP_CF_STRF].method = IP_CRYPT_V2;
        s->cryptFilterCount = 3;
    }

    if (!r)
        return OLK_SET_ERROR(OLK_E_MISSING_KEY, "/R (Revision) missing from encryption");
    s->R = static_cast<uint8_t>(R < 0 ? 0 : R);
    IPObj* length = ipDictGetQuietStr(encrypt, "Length", IPOBJ_INT);
    // Crypt filters (V 4) work with 128-bit keys whatever Length says: a
    // shorter key that happens to match U would open the file with a key that
    // decrypts nothing, where other readers ask for the password.
    if (V == 5)
        s->keyLength = 32;
    else if (V == 4)
        s->keyLength = 16;
    else
        s->keyLength = static_cast<uint8_t>(length ? ipFileKeyLength(length->v.i / 8) : (R == 2 ? 5 : 16));
    // Without the entry, metadata counts as encrypted like any other stream.
    IPObj* meta = ipDictGetQuietStr(encrypt, "EncryptMetadata", IPOBJ_BOOL);
    s->encryptMetadata = meta ? (meta->v.i ? 1 : 0) : 1;
    IPObj* p = ipDictGetQuietStr(encrypt, "P", IPOBJ_INT);
    s->P = p ? (p->v.i | reservedPermissionBits(R)) : -1;

    const IPName* identity = ipNameIntern("Identity");
    int rc = 0;
    // Both names must be Identity. If just one of them is, the other kind of data still needs a
    // key, and the password path below is taken.
    if ((V == 4 || V == 5) && s->cryptFilters[IP_CF_STMF].name == identity
        && s->cryptFilters[IP_CF_STRF].name == identity) {
        // Nothing is encrypted: no password is asked for.
        IPObj* o = ipDictGetQuietStr(encrypt, "O", IPOBJ_STRING);
        IPObj* u = ipDictGetQuietStr(encrypt, "U", IPOBJ_STRING);
        if (o && o->v.string)
            storePassword(s->ownerPassword, &s->ownerPasswordLength, ipStringGetData(o->v.string),
                ipStringGetLength(o->v.string));
        if (u && u->v.string)
            storePassword(s->userPassword, &s->userPasswordLength, ipStringGetData(u->v.string),
                ipStringGetLength(u->v.string));
        if (V == 5) {
            // Streams may still name a filter that encrypts (attachments):
            // the thread's password, when it fits, gives their key.
            ErrorKeep keep;
            char password[IP_PASSWORD_MAX + 1];
            Scrub scrubPassword {password, sizeof password};
            int n = ipGetUserPassword(password);
            auto user = [&](const char* bytes, int length) { return checkAES256(s, bytes, length, encrypt, false); };
            auto owner = [&](const char* bytes, int length) { return checkAES256(s, bytes, length, encrypt, true); };
            // The result is dropped on purpose: the document opens either way, and a password that
            // fits merely adds the file key.
            if (checkTyped(R, password, n, user))
                checkTyped(R, password, n, owner);
        }
    } else {
        char password[IP_PASSWORD_MAX + 1];
        Scrub scrubPassword {password, sizeof password};
        int n = ipGetUserPassword(password);
        // The thread's password is tried as the user password first. Only a mismatch leads on to
        // the owner check; other failures end the opening with their own code.
        rc = ipSecurityCheckUser(s, password, n, encrypt, trailer);
        if (rc == 0) {
            storePassword(s->userPassword, &s->userPasswordLength, password, n);
        } else if (rc == OLK_E_MISMATCH) {
            rc = ipSecurityCheckOwner(s, password, n, encrypt, trailer);
            if (rc == 0) {
                storePassword(s->ownerPassword, &s->ownerPasswordLength, password, n);
                // Remembered for the thread as well, so that opening the file again finds it.
                ipSetOwnerPassword(password, n);
                // AES-256 keeps the user password from the owner: the thread
                // keeps the owner password, which opens the file again.
                if (!aes256Revision(R))
                    ipSetUserPassword(s->userPassword, passwordLength(s->userPasswordLength));
            }
        }
        // A password that turned out to be the owner's has left the mismatch of the user check
        // recorded, which must not outlast a success.
        if (rc == 0)
            olkClearError();
    }
    // Leaving here keeps the save record untouched; it becomes a copy of the read record only
    // after everything has succeeded.
    if (rc)
        return rc;
    if (V == 5 && R == 6)
        readPerms(s, encrypt);
    *saveState(doc) = *s;
    return 0;
}

// ---------------------------------------------------------------------------
// Streams and strings

IPName* szStreamCryptFilter(IPDict* streamDict)
{
    if (!streamDict)
        return nullptr;
    IPObj* filter = ipDictGetQuietStr(streamDict, "Filter", -1);
    IPObj* first = nullptr;
    bool inArray = false;
    // Only the first filter counts: decryption comes before every decoding step, so a Crypt filter
    // has its place at the front.
    if (filter && filter->type == IPOBJ_NAME) {
        first = filter;
    } else if (filter && filter->type == IPOBJ_ARRAY && filter->v.array
        && ipArrayGetCount(filter->v.array) > 0) {
        first = &filter->v.array->items[0];
        inArray = true;
    }
    if (!first || first->type != IPOBJ_NAME)
        first = nullptr;
    IPName* identity = ipNameIntern("Identity");
    if (ipObjIsName(first, "Identity"))
        return identity;
    if (ipObjIsName(first, "Crypt")) {
        // The crypt filter's decode parameters name the filter; without a Name
        // it is the identity filter.
        IPObj* parms = ipDictGetQuietStr(streamDict, "DecodeParms", -1);
        // When Filter is an array, DecodeParms is an array beside it, and its first element
        // belongs to the first filter.
        if (parms && inArray && parms->type == IPOBJ_ARRAY && parms->v.array
            && ipArrayGetCount(parms->v.array) > 0) {
            parms = &parms->v.array->items[0];
            if (parms->type == IPOBJ_REF)
                parms = ipDocResolveRef(streamDict->owner, parms->v.ref);
        }
        if (parms && parms->type == IPOBJ_DICT && parms->v.dict) {
            IPObj* name = ipDictGetQuietStr(parms->v.dict, "Name", IPOBJ_NAME);
            if (name && name->v.name)
                return name->v.name;
        }
    }
    // Another layout: a DecodeParams dictionary with a Crypt dictionary inside that holds the
    // Name.
    IPObj* legacy = ipDictGetQuietStr(streamDict, "DecodeParams", IPOBJ_DICT);
    if (legacy && legacy->v.dict) {
        IPObj* crypt = ipDictGetQuietStr(legacy->v.dict, "Crypt", IPOBJ_DICT);
        IPObj* name = crypt && crypt->v.dict ? ipDictGetQuietStr(crypt->v.dict, "Name", IPOBJ_NAME) : nullptr;
        return name ? name->v.name : nullptr;
    }
    // Null means that the stream names no filter of its own, and ipDecryptFindCryptFilter turns
    // that into the StmF record. A Crypt filter without a Name is identity, which is a different
    // answer.
    return ipObjIsName(first, "Crypt") ? identity : nullptr;
}

IPCryptFilter* ipDecryptFindCryptFilter(IPSecurity* security, const IPName* name)
{
    if (!security)
        return nullptr;
    int count = security->cryptFilterCount;
    if (count > IP_CRYPT_FILTER_MAX)
        count = IP_CRYPT_FILTER_MAX;
    if (name) {
        // Names are interned, so comparing pointers is enough. A null name or one not in the table
        // falls through to the default for streams.
        for (int i = 0; i < count; ++i)
            if (security->cryptFilters[i].name == name)
                return &security->cryptFilters[i];
    }
    return &security->cryptFilters[IP_CF_STMF];
}

void ipDecryptStream(IPDoc* doc, IPStream* stream, int number, int generation)
{
    IPSecurity* s = readState(doc);
    if (!s || !stream)
        return;
    IPFeed* feed = ipStreamGetBaseFeed(stream);
    // Decryption happens in the feed that reads from the file. A stream whose base feed is of
    // another kind is left as it is.
    if (!feed || feed->kind != IPFEED_FILE)
        return;
    IPDict* dict = ipStreamGetDict(stream);
    const IPCryptFilter* record = nullptr;
    IPObj* type = ipDictGetQuietStr(dict, "Type", IPOBJ_NAME);
    if (!s->encryptOn || ipObjIsName(type, "XRef")) {
        // Cross-reference streams are never encrypted.
        record = &s->cryptFilters[IP_CF_IDENTITY];
    } else if (ipObjIsName(type, "Metadata") && !s->encryptMetadata) {
        // With EncryptMetadata false the metadata stream is stored in the clear.
        record = &s->cryptFilters[IP_CF_IDENTITY];
    } else {
        // A filter set on the stream object goes before whatever its dictionary says.
        IPName* name = stream->cryptFilter ? stream->cryptFilter : szStreamCryptFilter(dict);
        record = ipDecryptFindCryptFilter(s, name);
    }
    int keyLength = ipFileKeyLength(s->keyLength);
    switch (record->method) {
    // AES-256 uses the file key for every object, without mixing in the object number.
    case IP_CRYPT_AESV3: ipFileFeedSetAES(feed, s->fileKey, 32); break;
    case IP_CRYPT_AESV2: {
        uint8_t key[16];
        Scrub scrubKey {key, sizeof key};
        // The object number and generation go into the key, so they must be those of the stream as
        // stored in this file.
        ipObjectKeyAES(key, s->fileKey, keyLength, number, generation);
        ipFileFeedSetAES(feed, key);
        break;
    }
    case IP_CRYPT_V2: {
        IPRC4State state;
        Scrub scrubState {&state, sizeof state};
        ipObjectKeyRC4(&state, s->fileKey, keyLength, number, generation);
        ipFileFeedSetRC4(feed, &state);
        break;
    }
    // Clearing matters when the feed was set up to decrypt before: its bytes are now delivered as
    // stored.
    default: ipFileFeedClearDecrypt(feed); break;
    }
}

void ipDecryptString(IPDoc* doc, IPString* string, int number, int generation)
{
    IPSecurity* s = readState(doc);
    if (!s || !string)
        return;
    int length = ipStringGetLength(string);
    if (length <= 0)
        return;
    auto* bytes = reinterpret_cast<uint8_t*>(string->data());
    int keyLength = ipFileKeyLength(s->keyLength);
    // Strings have a single filter for the whole document, unlike streams, which may each name
    // one.
    int method = s->cryptFilters[IP_CF_STRF].method;
    if (method == IP_CRYPT_NONE)
        return;
    // RC4 keeps the length, so the string is decrypted in place and its length field stays as it
    // is.
    if (method != IP_CRYPT_AESV2 && method != IP_CRYPT_AESV3) {
        IPRC4State state;
        Scrub scrubState {&state, sizeof state};
        ipObjectKeyRC4(&state, s->fileKey, keyLength, number, generation);
        rc4_crypt(&state, bytes, static_cast<size_t>(length));
        return;
    }
    if (length < 17)
        return; // no data behind the initialisation vector: left as read
    uint8_t key[32];
    Scrub scrubKey {key, sizeof key};
    int aesKeyLength = 32;
    if (method == IP_CRYPT_AESV3) {
        std::memcpy(key, s->fileKey, 32);
    } else {
        ipObjectKeyAES(key, s->fileKey, keyLength, number, generation);
        aesKeyLength = 16;
    }
    // Only whole blocks can be decrypted; a trailing fragment is dropped.
    int data = (length - 16) / 16 * 16;
    {
        ScopedAES cipher;
        // The string's first 16 bytes are its initialisation vector. They have to be handed over
        // before the move below overwrites them.
        cipher.aes->set_key(key, bytes, aesKeyLength, 16);
        cipher.aes->decrypt_cbc(bytes + 16, bytes + 16, static_cast<size_t>(data));
    }
    // Closes the gap the vector leaves. A string of 50 bytes has 34 behind the vector, of which 32
    // form whole blocks and end up at the start.
    std::memmove(bytes, bytes + 16, static_cast<size_t>(data));
    // PKCS#5 padding: 1 to 16 bytes, each equal to the count.
    if (data > 0) {
        // With 32 bytes decrypted and a last byte of 5, 27 remain. A last byte outside 1 to 16 is
        // not taken for padding, and all the data are kept.
        int pad = bytes[data - 1];
        if (pad >= 1 && pad <= 16 && pad <= data)
            data -= pad;
    }
    // Only the length shrinks; the string keeps its memory.
    string->length = data;
}

const char* ipDocGetEncryptionKind(const IPDoc* doc)
{
    static const char* const kRC4[] = {"rc4-40", "rc4-48", "rc4-56", "rc4-64", "rc4-72", "rc4-80", "rc4-88",
        "rc4-96", "rc4-104", "rc4-112", "rc4-120", "rc4-128"};
    if (!doc)
        return "none";
    // Describes the file as opened, so settings made for the next save don't show here.
    const IPSecurity& s = doc->security;
    if (!s.encryptOn)
        return "none";
    int stm = s.cryptFilters[IP_CF_STMF].method;
    int str = s.cryptFilters[IP_CF_STRF].method;
    // AES-256 may be named by a filter that only some streams take.
    for (int i = 0; i < s.cryptFilterCount && i < IP_CRYPT_FILTER_MAX; ++i)
        if (s.cryptFilters[i].method == IP_CRYPT_AESV3)
            return "aes-256";
    if (stm == IP_CRYPT_AESV2 || str == IP_CRYPT_AESV2)
        return "aes-128";
    if (stm == IP_CRYPT_NONE && str == IP_CRYPT_NONE)
        return "none";
    // The table begins at 5 bytes, so 5 picks "rc4-40" and 16 picks the last entry, "rc4-128". The
    // limits of ipFileKeyLength keep the index inside its 12 entries.
    int bytes = modernRevision(s.R) ? ipFileKeyLength(s.keyLength) : 5;
    return kRC4[bytes - 5];
}

// ---------------------------------------------------------------------------
// Encryption for the writer

uint8_t* ipAESEncryptData(const uint8_t* key, const uint8_t* bytes, int* length, int keyLength)
{
    // The result is a new block that the caller must free. The length goes in as that of the plain
    // bytes and comes out as that of the block; it is unchanged when null is returned.
    if (!key || (keyLength != 16 && keyLength != 32) || !length || *length < 0 || (*length > 0 && !bytes))
        return nullptr;
    int n = *length;
    // Between 1 and 16 bytes are added: 20 bytes get 12, and 32 bytes get a full block of 16.
    // Padding is thus present in every result, and the reader can rely on the last byte.
    int pad = 16 - n % 16;
    // Checked before the sum is formed, because total is an int and would overflow.
    if (n > INT32_MAX - 32 - pad) {
        OLK_SET_ERROR(OLK_E_RANGE, "String too long to encrypt");
        return nullptr;
    }
    // The vector comes first, then the data with their padding: 20 bytes become 16 + 20 + 12 = 48.
    int total = 16 + n + pad;
    auto* out = static_cast<uint8_t*>(olkmalloc(static_cast<size_t>(total), "ipAESEncryptData"));
    if (!out)
        return nullptr;
    // A fresh initialisation vector for every string and stream, from the
    // system's source: a fixed or guessable one would let equal plaintexts
    // show as equal ciphertexts.
    olkSystemRandom(out, 16);
    if (n)
        std::memcpy(out + 16, bytes, static_cast<size_t>(n));
    // Every padding byte holds the count, which ipDecryptString reads from the last one.
    std::memset(out + 16 + n, pad, static_cast<size_t>(pad));
    ScopedAES cipher;
    cipher.aes->set_key(key, out, keyLength, 16);
    cipher.aes->encrypt_cbc(out + 16, out + 16, static_cast<size_t>(n + pad));
    *length = total;
    return out;
}

uint8_t* encryptString(IPDoc* doc, const IPString* string, int number, int generation, int* length)
{
    // Works with the key and method of the next save, so the result suits the file being written
    // and not the one that was opened. The caller owns the block.
    IPSecurity* s = saveState(doc);
    if (!s || !string || !length)
        return nullptr;
    int n = ipStringGetLength(string);
    if (n < 0)
        n = 0;
    int keyLength = ipFileKeyLength(s->keyLength);
    if (s->cryptFilters[IP_CF_STRF].method == IP_CRYPT_AESV3) {
        *length = n;
        return ipAESEncryptData(s->fileKey, reinterpret_cast<const uint8_t*>(ipStringGetData(string)), length, 32);
    }
    if (s->cryptFilters[IP_CF_STRF].method == IP_CRYPT_AESV2) {
        uint8_t key[16];
        Scrub scrubKey {key, sizeof key};
        ipObjectKeyAES(key, s->fileKey, keyLength, number, generation);
        *length = n;
        return ipAESEncryptData(key, reinterpret_cast<const uint8_t*>(ipStringGetData(string)), length);
    }
    // At least one byte is asked for, since an allocation of zero bytes may return null and would
    // look like a failure.
    auto* out = static_cast<uint8_t*>(olkmalloc(static_cast<size_t>(n ? n : 1), "encryptString"));
    if (!out)
        return nullptr;
    if (n)
        std::memcpy(out, ipStringGetData(string), static_cast<size_t>(n));
    IPRC4State state;
    Scrub scrubState {&state, sizeof state};
    ipObjectKeyRC4(&state, s->fileKey, keyLength, number, generation);
    // The cipher runs over the copy; the document's own string stays readable.
    rc4_crypt(&state, out, static_cast<size_t>(n));
    *length = n;
    return out;
}

CRijndael* ipAESCreate()
{
    // The nothrow form turns a lack of memory into a recorded error and a null result, as callers
    // of this interface expect. The cipher is to be released with ipAESFree, which also wipes it.
    auto* cipher = new (std::nothrow) CRijndael();
    if (!cipher)
        OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "AES cipher");
    return cipher;
}

void ipAESSetKey(CRijndael* cipher, const uint8_t key[16], const uint8_t iv[16])
{
    // Sets a 16-byte key and the starting vector of the chain. It has to be called before the
    // first block and again for each new run of data.
    if (cipher && key)
        cipher->set_key(key, iv, 16, 16);
}

void ipAESFree(CRijndael* cipher)
{
    if (!cipher)
        return;
    // A delete expression is taken apart here so that the wipe falls between the destructor and
    // the return of the memory; after a plain delete the bytes could no longer be touched.
    cipher->~CRijndael();
    explicit_bzero(static_cast<void*>(cipher), sizeof *cipher);
    ::operator delete(cipher);
}

void ipAESEncryptBlock(CRijndael* cipher, const uint8_t in[16], uint8_t out[16])
{
    // Blocks are chained, so they must be passed in the order of the data.
    if (cipher && in && out)
        cipher->encrypt_block_cbc(in, out);
}

void ipAESDecryptBlock(CRijndael* cipher, uint8_t block[16])
{
    if (!cipher || !block)
        return;
    // The plain block is built aside and then copied over the caller's, which makes the call work
    // in place; the copy on the stack is wiped.
    uint8_t temp[16];
    cipher->decrypt_block_cbc(block, temp);
    std::memcpy(block, temp, 16);
    explicit_bzero(temp, sizeof temp);
}

// ---------------------------------------------------------------------------
// Settings of the next save

int ipDocGetUserPassword(IPDoc* doc, char* buffer)
{
    IPSecurity* s = saveState(doc);
    if (!s || !buffer)
        return 0;
    // If the empty password opens the document, the answer is empty even when the record holds
    // bytes. The buffer needs IP_PASSWORD_MAX + 1 bytes.
    if (ipDocEmptyUserPasswordOpens(doc)) {
        buffer[0] = 0;
        return 0;
    }
    int n = passwordLength(s->userPasswordLength);
    std::memcpy(buffer, s->userPassword, static_cast<size_t>(n));
    buffer[n] = 0;
    return n;
}

void ipDocSetUserPassword(IPDoc* doc, const char* bytes, int length, int mark)
{
    IPSecurity* s = saveState(doc);
    if (!s)
        return;
    storePassword(s->userPassword, &s->userPasswordLength, bytes, length);
    // O is computed from both passwords, so a change to either sets this flag.
    s->oNeeded = 1;
    // With mark zero the password changes without the document counting as modified.
    if (mark)
        ipDocSetModified(doc);
}

int ipDocGetOwnerPassword(IPDoc* doc, char* buffer)
{
    IPSecurity* s = saveState(doc);
    if (!s || !buffer)
        return 0;
    // This is more than a question: if the empty password passes the check against the file, it is
    // stored as the owner password in both records.
    if (ipDocCheckOwnerPassword(doc, "", 0)) {
        buffer[0] = 0;
        return 0;
    }
    int n = passwordLength(s->ownerPasswordLength);
    std::memcpy(buffer, s->ownerPassword, static_cast<size_t>(n));
    buffer[n] = 0;
    return n;
}

void ipDocSetOwnerPassword(IPDoc* doc, const char* bytes, int length, int mark)
{
    IPSecurity* s = saveState(doc);
    if (!s)
        return;
    storePassword(s->ownerPassword, &s->ownerPasswordLength, bytes, length);
    s->oNeeded = 1;
    if (mark)
        ipDocSetModified(doc);
}

int ipDocGetEncryptMethod(IPDoc* doc, int* R)
{
    IPSecurity* s = saveState(doc);
    if (!s)
        return 0;
    if (R)
        *R = s->R;
    // The return value is V; the revision goes out through R when the caller wants it.
    return s->V;
}

void ipDocSetEncryptMethod(IPDoc* doc, int V)
{
    IPSecurity* s = saveState(doc);
    if (!s)
        return;
    if (V <= 0) {
        // Turning encryption off leaves the revision, passwords and crypt filters in the record.
        s->encryptOn = 0;
        s->V = 0;
    } else {
        s->encryptOn = 1;
        s->V = static_cast<uint8_t>(V > 255 ? 255 : V);
        // V 1 gives revision 2, V 2 and 3 give 3, V 4 gives 4, and anything above gives 6;
        // revision 5 is not written.
        s->R = V == 1 ? 2 : (V <= 3 ? 3 : (V == 4 ? 4 : 6));
        if (s->cryptFilterCount < 3)
            s->cryptFilterCount = 3;
        if (!s->cryptFilters[IP_CF_IDENTITY].name)
            s->cryptFilters[IP_CF_IDENTITY].name = ipNameIntern("Identity");
        // From V 4 on the filters need names. Those taken over from the opened file are kept; only
        // a nameless string filter makes both become StdCF. The cipher itself is chosen by
        // ipDocSetAES.
        if (V >= 4 && !s->cryptFilters[IP_CF_STRF].name) {
            IPName* stdcf = ipNameIntern("StdCF");
            s->cryptFilters[IP_CF_STMF].name = stdcf;
            s->cryptFilters[IP_CF_STRF].name = stdcf;
        }
    }
    ipDocSetModified(doc);
}

int ipDocIsAES(IPDoc* doc)
{
    IPSecurity* s = saveState(doc);
    int method = s && s->encryptOn ? s->cryptFilters[IP_CF_STRF].method : IP_CRYPT_NONE;
    return method == IP_CRYPT_AESV2 || method == IP_CRYPT_AESV3 ? 1 : 0;
}

void ipDocSetAES(IPDoc* doc, int flag)
{
    // The choice depends on V, so ipDocSetEncryptMethod has to be called first. With V 5 the flag
    // makes no difference.
    IPSecurity* s = saveState(doc);
    if (!s)
        return;
    // V 5 has only AES-256.
    int method = s->V == 5 ? IP_CRYPT_AESV3 : (flag ? IP_CRYPT_AESV2 : IP_CRYPT_V2);
    s->cryptFilters[IP_CF_STMF].method = method;
    s->cryptFilters[IP_CF_STRF].method = method;
}

int ipDocGetEncryptMetadata(IPDoc* doc)
{
    IPSecurity* s = saveState(doc);
    // Without encryption the answer is 0, whatever the record holds.
    return s && s->encryptOn ? s->encryptMetadata : 0;
}

void ipDocSetEncryptMetadata(IPDoc* doc, int value)
{
    if (IPSecurity* s = saveState(doc))
        s->encryptMetadata = value ? 1 : 0;
}

int ipDocCanPrint(IPDoc* doc, int* highQuality)
{
    IPSecurity* s = saveState(doc);
    if (!s)
        return 0;
    // Revision 2 knows no separate bit for high quality, so there it counts as allowed.
    if (highQuality)
        *highQuality = s->R < 3 || (s->P & IP_PERM_PRINT_HIGH) ? 1 : 0;
    // Returns the permission bit itself and not 1, so test it against zero.
    return s->P & IP_PERM_PRINT;
}

void ipDocSetPrint(IPDoc* doc, int allow, int highQuality)
{
    IPSecurity* s = saveState(doc);
    if (!s)
        return;
    if (!allow)
        s->P &= ~IP_PERM_PRINT;
    else if (highQuality)
        s->P |= IP_PERM_PRINT | IP_PERM_PRINT_HIGH;
    else
        s->P = (s->P | IP_PERM_PRINT) & ~IP_PERM_PRINT_HIGH;
    ipDocSetModified(doc);
}

int ipDocCanExtract(IPDoc* doc)
{
    IPSecurity* s = saveState(doc);
    if (!s)
        return 0;
    // Below revision 3 the copy permission also covers extraction; later revisions have a bit of
    // their own. The revision should therefore be settled before ipDocSetExtract is called.
    int bit = s->R < 3 ? IP_PERM_COPY : IP_PERM_EXTRACT_ACCESSIBLE;
    return s->P & bit ? 1 : 0;
}

void ipDocSetExtract(IPDoc* doc, int flag)
{
    IPSecurity* s = saveState(doc);
    if (!s)
        return;
    int bit = s->R < 3 ? IP_PERM_COPY : IP_PERM_EXTRACT_ACCESSIBLE;
    s->P = flag ? (s->P | bit) : (s->P & ~bit);
    ipDocSetModified(doc);
}

int ipDocGetCopyPermission(IPDoc* doc)
{
    IPSecurity* s = saveState(doc);
    return s ? s->P & IP_PERM_COPY : 0;
}

void ipDocSetCopyPermission(IPDoc* doc, int flag)
{
    IPSecurity* s = saveState(doc);
    if (!s)
        return;
    s->P = flag ? (s->P | IP_PERM_COPY) : (s->P & ~IP_PERM_COPY);
    ipDocSetModified(doc);
}

int ipDocGetChangeLevel(IPDoc* doc)
{
    IPSecurity* s = saveState(doc);
    if (!s)
        return 0;
    int P = s->P;
    if (s->R > 2) {
        // The mask joins the four bits that concern changes: 0x400, 0x100, 0x20 and 0x8. Levels 2
        // and 3 apply only when their bit stands alone; 0x508, for example, falls through to the
        // tests below and gives 1.
        int bits = P & 0x528;
        if (bits == 0x400)
            return 2;
        if (bits == 0x100)
            return 3;
    }
    // Both bits together must be tested before the single ones, or level 5 would come out as 4.
    if ((P & 0x28) == 0x28)
        return 5;
    if (P & 0x20)
        return 4;
    if (P & 0x8)
        return 1;
    return 0;
}

void ipDocSetChangeLevel(IPDoc* doc, int level)
{
    IPSecurity* s = saveState(doc);
    if (!s)
        return;
    // The four bits that the level is read from are cleared first, so the new level replaces the
    // old one. A level without a case leaves them cleared, which reads back as 0.
    s->P &= ~0x528;
    switch (level) {
    case 1: s->P |= 0x8; break;
    case 2:
        // Revision 2 doesn't have this bit, so the level has no effect there and reads back as 0.
        if (s->R > 2)
            s->P |= 0x400;
        break;
    case 3:
        if (s->R > 2)
            s->P |= 0x100;
        break;
    case 4: s->P |= 0x20; break;
    case 5: s->P |= 0x12a; break;
    default: break;
    }
    ipDocSetModified(doc);
}

int ipDocChangesAllowed(IPDoc* doc)
{
    int level = ipDocGetChangeLevel(doc);
    return level == 1 || level == 5 ? 1 : 0;
}

int ipDocLevelAllowsEdit(IPDoc* doc)
{
    // Both tables are indexed by the change level, which ipDocGetChangeLevel keeps within 0 to 5.
    // At V 2, levels 2 and 3 allow editing; at the other versions levels 1 and 2 do, and level 5
    // does in both.
    static const int kV2[6] = {0, 0, 1, 1, 0, 1};
    static const int kOther[6] = {0, 1, 1, 0, 0, 1};
    if (!doc)
        return 0;
    int level = ipDocGetChangeLevel(doc);
    return ipDocGetEncryptMethod(doc, nullptr) == 2 ? kV2[level] : kOther[level];
}

int ipDocLevelAllowsComments(IPDoc* doc)
{
    // Levels 4 and 5 allow comments at every version; level 1 does so except at V 2.
    static const int kV2[6] = {0, 0, 0, 0, 1, 1};
    static const int kOther[6] = {0, 1, 0, 0, 1, 1};
    if (!doc)
        return 0;
    int level = ipDocGetChangeLevel(doc);
    return ipDocGetEncryptMethod(doc, nullptr) == 2 ? kV2[level] : kOther[level];
}

int ipDocHasOwnerAccess(IPDoc* doc)
{
    if (!doc)
        return 0;
    char password[IP_PASSWORD_MAX + 1];
    Scrub scrubPassword {password, sizeof password};
    // Checks the password the document already holds, so the answer is yes once the owner password
    // has been given, and also for a document without encryption.
    int n = ipDocGetOwnerPassword(doc, password);
    return ipDocCheckOwnerPassword(doc, password, n);
}

int ipDocCheckOwnerPassword(IPDoc* doc, const char* password, int length)
{
    IPSecurity* read = readState(doc);
    IPSecurity* save = saveState(doc);
    if (!read)
        return 0;
    if (!password || length < 0)
        length = 0;
    // Records that differ mean a new owner password was set since opening. The file's own entries
    // know nothing of it, so the comparison is made with the new password as stored.
    if (!samePassword(
            read->ownerPassword, read->ownerPasswordLength, save->ownerPassword, save->ownerPasswordLength)) {
        // The owner password was changed for the next save.
        return samePassword(password ? password : "", length, save->ownerPassword, save->ownerPasswordLength)
            ? 1
            : 0;
    }
    IPDict* encrypt = docEncrypt(doc);
    // With nothing encrypted in the file, or encryption turned off for the next save, there is no
    // owner password to ask for and everyone has owner access.
    if (!encrypt || !save->encryptOn)
        return 1;
    // The check overwrites the file key even when it fails, which would break decryption of the
    // open document if it ran on the real record.
    SecurityCopy work(*read);
    int rc;
    {
        ErrorKeep keep;
        rc = ipSecurityCheckOwner(&work.record, password, length, encrypt, docTrailer(doc));
    }
    if (rc)
        return 0;
    // Both records are updated together. If only one were, the next call would take the difference
    // for a changed password.
    storePassword(read->ownerPassword, &read->ownerPasswordLength, password, length);
    storePassword(save->ownerPassword, &save->ownerPasswordLength, password, length);
    return 1;
}

int ipDocEmptyUserPasswordOpens(IPDoc* doc)
{
    IPSecurity* read = readState(doc);
    IPSecurity* save = saveState(doc);
    if (!read)
        return 0;
    int readLength = passwordLength(read->userPasswordLength);
    int saveLength = passwordLength(save->userPasswordLength);
    // Different lengths mean that the user password was changed for the next save, so the new one
    // alone decides: it opens with an empty password when it is empty.
    if (readLength != saveLength)
        return saveLength == 0 ? 1 : 0;
    // Equal lengths with different bytes also mean a change, and the new password can't be empty,
    // as two empty ones would have matched.
    if (std::memcmp(read->userPassword, save->userPassword, static_cast<size_t>(readLength)) != 0)
        return 0;
    IPDict* encrypt = docEncrypt(doc);
    if (!encrypt)
        return 1;
    ErrorKeep keep;
    SecurityCopy readWork(*read);
    int rc = ipSecurityCheckUser(&readWork.record, "", 0, encrypt, docTrailer(doc));
    // The settings for the next save may have another revision or key length than the opened file,
    // so they get a try of their own. Copies are used both times, and the ErrorKeep drops the
    // errors of the refusals.
    if (rc) {
        SecurityCopy saveWork(*save);
        rc = ipSecurityCheckUser(&saveWork.record, "", 0, encrypt, docTrailer(doc));
    }
    return rc == 0 ? 1 : 0;
}
