// SASLprep (RFC 4013): how a typed password is prepared before AES-256
// hashes it, through ICU's stringprep profile (ICU loaded on first use).
#pragma once

// SASLprep of length bytes of UTF-8 (unassigned code points let through)
// into out, capacity bytes with the terminator; *written gets the bytes
// before it. 0; 42 when the text is not UTF-8 or holds a character the
// profile prohibits; 1 when the result does not fit; 26 without ICU.
int olkSaslPrep(const char* utf8, int length, char* out, int capacity, int* written);
