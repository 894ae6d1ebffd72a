// The save side of the Standard security handler: the Encrypt dictionary of the
// next file from the save settings, and stream encryption for the writer.
#include "ipencrypt.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/text/utils.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfstream.h"
#include "ipnametree.h"
#include "ipnettleapi.h"
#include "ipobjarray.h"
#include "ipobjpriv.h"
#include "iprc4.h"
#include "ipstring.h"
#include "ipxref.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string.h>

namespace {

int putByteString(IPDoc* doc, IPDict* dict, const char* key, const uint8_t* bytes, int n)
{
    IPString* s = ipStringCreate(doc->arena, reinterpret_cast<const char*>(bytes), n);
    if (!s)
        return OLK_ERROR_OR_RAW(OLK_E_OUT_OF_MEMORY, "ipEncryptPrepare");
    IPObj v;
    return ipDictPut(dict, ipNameIntern(key), ipObjSetString(s, &v));
}

void removeKey(IPDict* dict, const char* key)
{
    if (IPName* name = ipNameLookup(key))
        ipDictDelete(dict, name);
}

// The trailer, made when the document has none, and an ID whose first element
// is a string (the file key and U depend on it).
IPDict* trailerWithId(IPDoc* doc)
{
    IPXRef* xref = doc->xref;
    if (!xref->trailer) {
        xref->trailer = ipDictCreate(doc);
        if (!xref->trailer)
            return nullptr;
    }
    IPObj* id = ipDictGetQuietStr(xref->trailer, "ID", IPOBJ_ARRAY);
    if (id && id->v.array && ipArrayGetCount(id->v.array) >= 1) {
        IPObj* first = &id->v.array->items[0];
        if (first->type == IPOBJ_REF)
            first = ipDocResolveRef(doc, first->v.ref);
        if (first && first->type == IPOBJ_STRING && first->v.string)
            return xref->trailer;
    }
    olkClearError();
    IPArray* array = ipArrayCreateInArena(doc, 0, doc->arena);
    if (!array)
        return nullptr;
    for (int i = 0; i < 2; i++) {
        IPObj item;
        ipObjSetNull(&item);
        if (!ipObjSetRandomString(doc->arena, &item))
            return nullptr;
        item.type = IPOBJ_STRING;
        if (ipArrayAppend(array, &item))
            return nullptr;
    }
    IPObj value;
    if (ipDictPut(xref->trailer, ipNameIntern("ID"), ipObjSetArray(array, &value)))
        return nullptr;
    return xref->trailer;
}

// The document's Encrypt dictionary as an indirect object; NULL when it has none.
IPDict* encryptDict(IPDoc* doc)
{
    if (uint32_t ref = ipXRefGetEncrypt(doc)) {
        IPObj* v = ipDocResolveRef(doc, ref);
        if (v && v->type == IPOBJ_DICT && v->v.dict)
            return v->v.dict;
        olkClearError();
        return nullptr;
    }
    IPObj* direct = ipDictGetQuietStr(ipXRefGetTrailer(doc), "Encrypt", IPOBJ_DICT);
    if (!direct || !direct->v.dict)
        return nullptr;
    // A direct Encrypt dictionary of the trailer becomes an object of its own.
    IPDict* dict = direct->v.dict;
    if (!dict->ownRef && !ipDictMakeIndirect(doc, dict))
        return nullptr;
    ipXRefSetEncrypt(doc, ipDictGetObjRef(dict));
    return dict;
}

// A crypt filter dictionary of a record.
int putCryptFilter(IPDoc* doc, IPDict* cf, IPCryptFilter* record)
{
    if (!record->name)
        return 0;
    IPDict* d = ipDictCreate(doc);
    if (!d)
        return olkGetError();
    if (record->method == IP_CRYPT_AESV3)
        record->length = 32;
    else if (record->length == 0 && record->method != IP_CRYPT_NONE)
        record->length = 16;
    const char* method = record->method == IP_CRYPT_AESV3
        ? "AESV3"
        : (record->method == IP_CRYPT_AESV2 ? "AESV2" : (record->method == IP_CRYPT_V2 ? "V2" : "None"));
    int rc = ipDictPutIntStr(d, "Length", record->length);
    if (!rc)
        rc = ipDictPutNameStr(d, "CFM", method);
    if (!rc)
        rc = ipDictPutNameStr(d, "AuthEvent", record->authEvent == IP_CRYPT_EF_OPEN ? "EFOpen" : "DocOpen");
    if (!rc)
        rc = ipDictPutNameStr(d, "Type", "CryptFilter");
    IPObj value;
    if (!rc)
        rc = ipDictPut(cf, record->name, ipObjSetDict(d, &value));
    return rc;
}

// The first filter of a Filter value is Crypt.
bool startsWithCrypt(const IPObj* filter)
{
    if (ipObjIsName(filter, "Crypt"))
        return true;
    return filter && filter->type == IPOBJ_ARRAY && filter->v.array && ipArrayGetCount(filter->v.array) > 0
        && ipObjIsName(&filter->v.array->items[0], "Crypt");
}

// Marks the catalogue's Metadata stream as stored in the clear (a Crypt filter
// without a name, the identity filter, in front of its own filters) or, when
// metadata are encrypted, takes such a mark away. The stream's own filters are
// kept: its data are written as the source holds them.
int markMetadata(IPDoc* doc, bool clear)
{
    IPObj* metadata = doc->catalog ? ipDictGetQuietStr(doc->catalog, "Metadata", IPOBJ_STREAM) : nullptr;
    olkClearError();
    if (!metadata || !metadata->v.stream || !metadata->v.stream->dict)
        return 0;
    IPDict* dict = metadata->v.stream->dict;
    IPName* filterKey = ipNameIntern("Filter");
    IPName* parmsKey = ipNameIntern("DecodeParms");
    IPDictEntry* filterEntry = ipDictFindEntry(dict, filterKey);
    IPObj* filter = filterEntry ? &filterEntry->value : nullptr;
    if (filter && filter->type == IPOBJ_REF)
        filter = ipDocResolveRef(doc, filter->v.ref);
    IPDictEntry* parmsEntry = ipDictFindEntry(dict, parmsKey);
    IPObj* parms = parmsEntry ? &parmsEntry->value : nullptr;
    if (parms && parms->type == IPOBJ_REF)
        parms = ipDocResolveRef(doc, parms->v.ref);
    bool marked = startsWithCrypt(filter);
    if (clear == marked)
        return 0;
    IPArray* filters = ipArrayCreateInArena(doc, 0, doc->arena);
    IPArray* parmsList = ipArrayCreateInArena(doc, 0, doc->arena);
    if (!filters || !parmsList)
        return olkGetError();
    IPObj item;
    if (clear) {
        ipArrayAppend(filters, ipObjSetName("Crypt", &item));
        ipArrayAppend(parmsList, ipObjSetNull(&item));
    }
    // The existing filters and their parameters, without a leading Crypt.
    int count = filter && filter->type == IPOBJ_ARRAY ? ipArrayGetCount(filter->v.array)
                                                      : (filter && filter->type == IPOBJ_NAME ? 1 : 0);
    bool anyParms = false;
    for (int i = marked ? 1 : 0; i < count; i++) {
        const IPObj* f = filter->type == IPOBJ_ARRAY ? &filter->v.array->items[i] : filter;
        ipArrayAppend(filters, f);
        const IPObj* p = nullptr;
        if (parms && parms->type == IPOBJ_ARRAY && i < ipArrayGetCount(parms->v.array))
            p = &parms->v.array->items[i];
        else if (parms && parms->type == IPOBJ_DICT && i == 0)
            p = parms;
        anyParms = anyParms || (p && p->type != IPOBJ_NULL);
        ipArrayAppend(parmsList, p ? p : ipObjSetNull(&item));
    }
    IPObj value;
    int rc = 0;
    if (ipArrayGetCount(filters) == 0)
        ipDictDelete(dict, filterKey);
    else
        rc = ipDictPut(dict, filterKey, ipObjSetArray(filters, &value));
    if (!rc) {
        if (anyParms)
            rc = ipDictPut(dict, parmsKey, ipObjSetArray(parmsList, &value));
        else if (parmsEntry)
            ipDictDelete(dict, parmsKey);
    }
    return rc;
}

// The crypt filters of V 4 and 5 (CF, StmF, StrF, EFF, EncryptMetadata); below
// V 4 those entries are taken away.
int putCryptFilters(IPDoc* doc, IPSecurity* s, IPDict* encrypt)
{
    IPName* identity = ipNameIntern("Identity");
    int rc = 0;
    if (s->V < 4) {
        for (const char* key : {"CF", "StmF", "StrF", "EFF", "EncryptMetadata"})
            removeKey(encrypt, key);
        return markMetadata(doc, false);
    }
    IPDict* cf = ipDictCreate(doc);
    if (!cf)
        return olkGetError();
    for (int i : {IP_CF_STMF, IP_CF_STRF})
        if (s->cryptFilters[i].name != identity && (rc = putCryptFilter(doc, cf, &s->cryptFilters[i])))
            return rc;
    IPCryptFilter& eff = s->cryptFilters[IP_CF_EFF];
    removeKey(encrypt, "EFF");
    if (eff.name && eff.name != identity) {
        if ((rc = putCryptFilter(doc, cf, &eff))
            || (rc = ipDictPutNameStr(encrypt, "EFF", ipNameGetStr(eff.name))))
            return rc;
    }
    int count = s->cryptFilterCount > IP_CRYPT_FILTER_MAX ? IP_CRYPT_FILTER_MAX : s->cryptFilterCount;
    for (int i = IP_CF_EFF + 1; i < count; i++)
        if (s->cryptFilters[i].name && s->cryptFilters[i].name != identity
            && (rc = putCryptFilter(doc, cf, &s->cryptFilters[i])))
            return rc;
    IPObj value;
    rc = ipDictPut(encrypt, ipNameIntern("CF"), ipObjSetDict(cf, &value));
    if (!rc)
        rc = ipDictPutNameStr(encrypt, "StmF", ipNameGetStr(s->cryptFilters[IP_CF_STMF].name));
    if (!rc)
        rc = ipDictPutNameStr(encrypt, "StrF", ipNameGetStr(s->cryptFilters[IP_CF_STRF].name));
    if (!rc)
        rc = ipDictPut(encrypt, ipNameIntern("EncryptMetadata"), ipObjSetBool(s->encryptMetadata, &value));
    if (!rc)
        rc = markMetadata(doc, !s->encryptMetadata);
    return rc;
}

// The entries of AES-256 (V 5). The file key of an encrypted source is kept,
// so that what the writer copies and what it encrypts agree; U, UE, O and OE
// are kept unless the passwords changed (new ones need owner access, as O
// does for the older handlers). Perms is always rewritten: P may have changed.
int putAES256Entries(IPDoc* doc, IPSecurity* s, IPDict* encrypt, bool fresh)
{
    if (s->keyLength != 32) {
        // A document encrypted with AES-256 for the first time.
        olkSystemRandom(s->fileKey, 32);
        s->keyLength = 32;
        s->oNeeded = 1;
    }
    if (s->R != 5)
        s->R = 6;
    for (int i = IP_CF_STMF; i < IP_CRYPT_FILTER_MAX; i++)
        if (s->cryptFilters[i].name && s->cryptFilters[i].method != IP_CRYPT_NONE)
            s->cryptFilters[i].method = IP_CRYPT_AESV3;
    uint8_t u[48], ue[32], o[48], oe[32], perms[16];
    bool keep = !fresh && !s->oNeeded;
    if (keep) {
        IPObj* oldR = ipDictGetQuietStr(encrypt, "R", IPOBJ_INT);
        keep = oldR && oldR->v.i == s->R;
        for (const char* key : {"U", "O", "UE", "OE"}) {
            IPObj* v = ipDictGetQuietStr(encrypt, key, IPOBJ_STRING);
            int need = key[1] == 'E' ? 32 : 48; // UE and OE wrap a key; U and O hold hash and salts
            keep = keep && v && v->v.string && ipStringGetLength(v->v.string) >= need;
        }
    }
    if (!keep && !fresh && !ipDocHasOwnerAccess(doc))
        return OLK_SET_ERROR(OLK_E_PERMISSION, "The owner password is needed to change the encryption");
    s->P = static_cast<int32_t>((static_cast<uint32_t>(s->P) | 0xFFFFF0C0u) & ~3u);
    // Perms stays as it is while P does: a file that encrypts nothing but
    // its attachments opens without a password, and so without its key.
    IPObj* oldP = ipDictGetQuietStr(encrypt, "P", IPOBJ_INT);
    IPObj* oldPerms = ipDictGetQuietStr(encrypt, "Perms", IPOBJ_STRING);
    bool keepPerms = keep && oldP && oldPerms && static_cast<int32_t>(oldP->v.i | 0xFFFFF0C0) == s->P;
    int rc = ipSecurityMakeAES256(s, u, ue, o, oe, perms);
    if (!rc)
        rc = ipDictPutNameStr(encrypt, "Filter", "Standard");
    if (!rc)
        rc = ipDictPutIntStr(encrypt, "V", 5);
    if (!rc)
        rc = ipDictPutIntStr(encrypt, "R", s->R);
    if (!rc)
        rc = ipDictPutIntStr(encrypt, "Length", 256);
    if (!rc)
        rc = ipDictPutIntStr(encrypt, "P", s->P);
    if (!rc && !keep) {
        rc = putByteString(doc, encrypt, "U", u, 48);
        if (!rc)
            rc = putByteString(doc, encrypt, "UE", ue, 32);
        if (!rc)
            rc = putByteString(doc, encrypt, "O", o, 48);
        if (!rc)
            rc = putByteString(doc, encrypt, "OE", oe, 32);
        if (!rc)
            s->oNeeded = 0;
    }
    if (!rc && !keepPerms)
        rc = putByteString(doc, encrypt, "Perms", perms, 16);
    explicit_bzero(u, sizeof u);
    explicit_bzero(ue, sizeof ue);
    explicit_bzero(o, sizeof o);
    explicit_bzero(oe, sizeof oe);
    explicit_bzero(perms, sizeof perms);
    return rc;
}

} // namespace

int ipEncryptPrepare(IPDoc* doc, IPSecurity* s)
{
    if (!doc || !s || !s->encryptOn || s->V == 0)
        return 0;
    if (!doc->xref)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No cross-reference to encrypt");
    // Without the cipher library nothing could be encrypted: the save fails
    // rather than write plain data under an Encrypt dictionary.
    if (int rc = ipNettleRequire())
        return rc;
    IPDict* trailer = trailerWithId(doc);
    if (!trailer)
        return OLK_ERROR_OR_RAW(OLK_E_OUT_OF_MEMORY, "ipEncryptPrepare");
    if (s->R == 0)
        s->R = s->V == 1 ? 2 : (s->V <= 3 ? 3 : 4);
    // The crypt filter records: RC4 throughout below V 4; crypt filters named
    // StdCF by default with V 4.
    IPName* identity = ipNameIntern("Identity");
    s->cryptFilters[IP_CF_IDENTITY].name = identity;
    s->cryptFilters[IP_CF_IDENTITY].method = IP_CRYPT_NONE;
    if (s->V < 4) {
        for (int i = IP_CF_STMF; i < IP_CRYPT_FILTER_MAX; i++)
            s->cryptFilters[i] = IPCryptFilter {};
        s->cryptFilters[IP_CF_STMF].method = IP_CRYPT_V2;
        s->cryptFilters[IP_CF_STRF].method = IP_CRYPT_V2;
        s->cryptFilterCount = 3;
    } else {
        if (s->cryptFilterCount < 3)
            s->cryptFilterCount = 3;
        // A method set over an identity filter needs a filter of its own;
        // AES-256 filters of a source become AES-128 ones under V 4.
        for (int i : {IP_CF_STMF, IP_CF_STRF})
            if (!s->cryptFilters[i].name
                || (s->cryptFilters[i].name == identity && s->cryptFilters[i].method != IP_CRYPT_NONE)) {
                s->cryptFilters[i].name = ipNameIntern("StdCF");
                s->cryptFilters[i].authEvent = IP_CRYPT_DOC_OPEN;
                // One dictionary per name: an attachment filter of that name
                // now opens with the document.
                if (s->cryptFilters[IP_CF_EFF].name == s->cryptFilters[i].name)
                    s->cryptFilters[IP_CF_EFF].authEvent = IP_CRYPT_DOC_OPEN;
            }
        for (int i = IP_CF_STMF; s->V == 4 && i < IP_CRYPT_FILTER_MAX; i++)
            if (s->cryptFilters[i].method == IP_CRYPT_AESV3) {
                s->cryptFilters[i].method = IP_CRYPT_AESV2;
                s->cryptFilters[i].length = 16;
            }
    }

    IPDict* encrypt = encryptDict(doc);
    bool fresh = false;
    if (!encrypt) {
        encrypt = ipDictCreateIndirect(doc);
        if (!encrypt)
            return olkGetError();
        ipXRefSetEncrypt(doc, ipDictGetObjRef(encrypt));
        s->encryptOn = 1;
        s->oNeeded = 1;
        fresh = true;
    }
    if (s->V == 5) {
        if (int rc = putAES256Entries(doc, s, encrypt, fresh))
            return rc;
        return putCryptFilters(doc, s, encrypt);
    }
    for (const char* key : {"UE", "OE", "Perms"})
        removeKey(encrypt, key);

    // O depends on the revision and (from revision 3) the key length. The
    // existing O is kept, with its key length, when nothing it depends on
    // changed; otherwise a new one is made, which needs owner access.
    int keyLength = s->R == 2 ? 5 : 16;
    uint8_t o[32];
    bool keepO = false;
    if (!s->oNeeded && !fresh) {
        IPObj* oldO = ipDictGetQuietStr(encrypt, "O", IPOBJ_STRING);
        IPObj* oldR = ipDictGetQuietStr(encrypt, "R", IPOBJ_INT);
        IPObj* oldLength = ipDictGetQuietStr(encrypt, "Length", IPOBJ_INT);
        int previousR = oldR ? oldR->v.i : -1;
        int previousLength = oldLength ? ipFileKeyLength(oldLength->v.i / 8) : (previousR == 2 ? 5 : 16);
        if (oldO && oldO->v.string && ipStringGetLength(oldO->v.string) >= 32 && previousR == s->R) {
            keepO = true;
            if (s->R != 2)
                keyLength = previousLength;
        }
        if (!keepO && !ipDocHasOwnerAccess(doc))
            return OLK_SET_ERROR(OLK_E_PERMISSION, "The owner password is needed to change the encryption");
    }
    s->keyLength = static_cast<uint8_t>(keyLength);
    // Bits 7 and 8 and 13 to 32 are reserved and must be set; 1 and 2 clear.
    s->P = static_cast<int32_t>((static_cast<uint32_t>(s->P) | 0xFFFFF0C0u) & ~3u);
    // Below V 4 metadata are encrypted like every other stream.
    if (s->V < 4)
        s->encryptMetadata = 1;

    int rc = ipDictPutNameStr(encrypt, "Filter", "Standard");
    if (!rc)
        rc = ipDictPutIntStr(encrypt, "V", s->V);
    if (!rc)
        rc = ipDictPutIntStr(encrypt, "R", s->R);
    if (!rc)
        rc = ipDictPutIntStr(encrypt, "Length", keyLength * 8);
    if (!rc)
        rc = ipDictPutIntStr(encrypt, "P", s->P);
    if (!rc && !keepO) {
        ipSecurityComputeO(s, s->ownerPassword, s->ownerPasswordLength, s->userPassword, s->userPasswordLength, o);
        rc = putByteString(doc, encrypt, "O", o, 32);
        explicit_bzero(o, sizeof o);
        if (!rc)
            s->oNeeded = 0;
    }
    if (rc)
        return rc;
    uint8_t u[32];
    rc = ipSecurityComputeU(s, s->userPassword, s->userPasswordLength, encrypt, trailer, u);
    if (!rc)
        rc = putByteString(doc, encrypt, "U", u, 32);
    explicit_bzero(u, sizeof u);
    if (rc)
        return rc;

    return putCryptFilters(doc, s, encrypt);
}

int ipEncryptStreamMethod(IPDoc* doc, IPDict* streamDict)
{
    IPSecurity* s = doc ? &doc->saveSecurity : nullptr;
    if (!s || !s->encryptOn || !s->V || !streamDict)
        return IP_CRYPT_NONE;
    IPObj* type = ipDictGetQuietStr(streamDict, "Type", IPOBJ_NAME);
    if (ipObjIsName(type, "XRef"))
        return IP_CRYPT_NONE;
    if (ipObjIsName(type, "Metadata") && s->V >= 4 && !s->encryptMetadata)
        return IP_CRYPT_NONE;
    IPName* name = szStreamCryptFilter(streamDict);
    olkClearError();
    if (name && name == ipNameLookup("Identity"))
        return IP_CRYPT_NONE;
    if (s->V < 4)
        return IP_CRYPT_V2;
    // A stream that names a crypt filter of its own (an attachment under
    // EFF) is encrypted by it even where StmF is the identity.
    const IPCryptFilter* record = ipDecryptFindCryptFilter(s, name);
    return record ? record->method : IP_CRYPT_NONE;
}

uint8_t* ipEncryptStreamData(IPDoc* doc, int method, uint8_t* data, int64_t* length, int number, int generation)
{
    IPSecurity* s = doc ? &doc->saveSecurity : nullptr;
    if (!s || !length || *length < 0 || (*length > 0 && !data))
        return nullptr;
    int keyLength = ipFileKeyLength(s->keyLength);
    if (method == IP_CRYPT_V2) {
        IPRC4State state;
        ipObjectKeyRC4(&state, s->fileKey, keyLength, number, generation);
        rc4_crypt(&state, data, static_cast<size_t>(*length));
        explicit_bzero(&state, sizeof state);
        return data;
    }
    if (method != IP_CRYPT_AESV2 && method != IP_CRYPT_AESV3)
        return data;
    if (*length > INT32_MAX - 64) {
        OLK_SET_ERROR(OLK_E_LIMIT, "Stream too long to encrypt");
        return nullptr;
    }
    if (method == IP_CRYPT_AESV3) {
        int n = static_cast<int>(*length);
        uint8_t* out = ipAESEncryptData(s->fileKey, data, &n, 32);
        if (out)
            *length = n;
        return out;
    }
    uint8_t key[16];
    ipObjectKeyAES(key, s->fileKey, keyLength, number, generation);
    int n = static_cast<int>(*length);
    uint8_t* out = ipAESEncryptData(key, data, &n);
    explicit_bzero(key, sizeof key);
    if (out)
        *length = n;
    return out;
}
