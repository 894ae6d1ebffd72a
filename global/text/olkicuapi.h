// ICU's common library, loaded when a character is first classified, cased,
// broken or converted rather than with the program (a start that needs none of
// it does not pay for loading it). Include this after the ICU headers; the ICU
// functions this layer calls then go through the table. Without the library
// the functions return zero: classes read as none, case stays, converters and
// break iterators cannot be opened.
#pragma once
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

// ICU renames its entry points by version (u_tolower is u_tolower_72): the
// table holds the renamed ones and looks them up by their renamed spelling.
#define OLK_ICU_FUNCTIONS(X)                                                                           \
    X(u_charName)                                                                                      \
    X(u_charType)                                                                                      \
    X(u_isUAlphabetic)                                                                                 \
    X(u_isUWhiteSpace)                                                                                 \
    X(u_strToUTF8)                                                                                     \
    X(u_tolower)                                                                                       \
    X(u_toupper)                                                                                       \
    X(ubrk_close)                                                                                      \
    X(ubrk_following)                                                                                  \
    X(ubrk_open)                                                                                       \
    X(ucnv_close)                                                                                      \
    X(ucnv_open)                                                                                       \
    X(ucnv_resetToUnicode)                                                                             \
    X(ucnv_setToUCallBack)                                                                             \
    X(ucnv_toUnicode)                                                                                  \
    X(ucnv_toUChars)                                                                                   \
    X(UCNV_TO_U_CALLBACK_STOP)

struct OLKIcuApi {
#define OLK_ICU_POINTER(name) decltype(&::name) name;
    OLK_ICU_FUNCTIONS(OLK_ICU_POINTER)
#undef OLK_ICU_POINTER
};

// The table, the library loaded on the first call (from any thread).
const OLKIcuApi& olkIcuApi();

#ifndef OLK_ICU_API_TABLE
#undef u_charName
#undef u_charType
#undef u_isUAlphabetic
#undef u_isUWhiteSpace
#undef u_strToUTF8
#undef u_tolower
#undef u_toupper
#undef ubrk_close
#undef ubrk_following
#undef ubrk_open
#undef ucnv_close
#undef ucnv_open
#undef ucnv_resetToUnicode
#undef ucnv_setToUCallBack
#undef ucnv_toUnicode
#undef ucnv_toUChars
#undef UCNV_TO_U_CALLBACK_STOP
#define u_charName (olkIcuApi().U_ICU_ENTRY_POINT_RENAME(u_charName))
#define u_charType (olkIcuApi().U_ICU_ENTRY_POINT_RENAME(u_charType))
#define u_isUAlphabetic (olkIcuApi().U_ICU_ENTRY_POINT_RENAME(u_isUAlphabetic))
#define u_isUWhiteSpace (olkIcuApi().U_ICU_ENTRY_POINT_RENAME(u_isUWhiteSpace))
#define u_strToUTF8 (olkIcuApi().U_ICU_ENTRY_POINT_RENAME(u_strToUTF8))
#define u_tolower (olkIcuApi().U_ICU_ENTRY_POINT_RENAME(u_tolower))
#define u_toupper (olkIcuApi().U_ICU_ENTRY_POINT_RENAME(u_toupper))
#define ubrk_close (olkIcuApi().U_ICU_ENTRY_POINT_RENAME(ubrk_close))
#define ubrk_following (olkIcuApi().U_ICU_ENTRY_POINT_RENAME(ubrk_following))
#define ubrk_open (olkIcuApi().U_ICU_ENTRY_POINT_RENAME(ubrk_open))
#define ucnv_close (olkIcuApi().U_ICU_ENTRY_POINT_RENAME(ucnv_close))
#define ucnv_open (olkIcuApi().U_ICU_ENTRY_POINT_RENAME(ucnv_open))
#define ucnv_resetToUnicode (olkIcuApi().U_ICU_ENTRY_POINT_RENAME(ucnv_resetToUnicode))
#define ucnv_setToUCallBack (olkIcuApi().U_ICU_ENTRY_POINT_RENAME(ucnv_setToUCallBack))
#define ucnv_toUnicode (olkIcuApi().U_ICU_ENTRY_POINT_RENAME(ucnv_toUnicode))
#define ucnv_toUChars (olkIcuApi().U_ICU_ENTRY_POINT_RENAME(ucnv_toUChars))
#define UCNV_TO_U_CALLBACK_STOP (olkIcuApi().U_ICU_ENTRY_POINT_RENAME(UCNV_TO_U_CALLBACK_STOP))
#endif
