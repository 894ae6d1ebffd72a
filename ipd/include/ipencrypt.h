// The save side of the Standard security handler: the Encrypt dictionary of the
// new file, made from the document's save settings, and the encryption of
// stream data for the writer (strings go through encryptString, ipdecrypt.h).
//
// A document opened from an encrypted file keeps its encryption on save: its
// save settings are a copy of what it was read with, and the Encrypt
// dictionary is brought up to date from them (same file key when nothing was
// changed). Settings that change the method or the passwords give a new O, U
// and file key.
#pragma once
#include "ipdecrypt.h"

// Prepares the encryption of the next save from the save settings: nothing
// when they say no encryption; otherwise the document's Encrypt dictionary (a
// new indirect one when there is none) gets Filter, V, R, Length, P, O
// (computed when the settings ask for a new one, or when the method changed
// what O depends on), U and, for V 4, its crypt filters; the file key goes into
// the save settings. The trailer gets an ID when it has none (U needs it). The
// Metadata stream is marked as unencrypted when EncryptMetadata is off. 0 or
// the error: 40 when the method would change without owner access.
int ipEncryptPrepare(IPDoc* doc, IPSecurity* settings);

// Whether the writer encrypts a stream with the save settings, and how:
// IP_CRYPT_NONE (written as it is), IP_CRYPT_V2 (RC4) or IP_CRYPT_AESV2.
int ipEncryptStreamMethod(IPDoc* doc, IPDict* streamDict);

// Encrypts stream data for object number/generation with the save settings.
// RC4 works in place (*length unchanged) and returns data; AES returns a new
// heap buffer (free()) of initialisation vector, data and padding and sets
// *length. NULL when no memory.
uint8_t* ipEncryptStreamData(IPDoc* doc, int method, uint8_t* data, int64_t* length, int number, int generation);
