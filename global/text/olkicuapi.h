// ICU's common library, loaded when a character is first classified, cased,
// broken or converted, or a password prepared, rather than with the program (a
// start that needs none of it does not pay for loading it). Include this after
// the ICU headers; the ICU functions this layer calls then go through the
// table. Without the library the functions return zero: classes read as none,
// case stays, converters, break iterators and string preparation profiles
// cannot be opened.
#pragma once
#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ushape.h>
#include <unicode/usprep.h>
#include <unicode/ustring.h>

// The ICU functions this layer calls. ICU renames its entry points by version
// (u_tolower is u_tolower_72): the table's types are the renamed functions',
// and its loader looks each up by its renamed spelling.
#define OLK_ICU_FUNCTIONS(X)                                                                           \
    X(u_charName)                                                                                      \
    X(u_charType)                                                                                      \
    X(u_isUAlphabetic)                                                                                 \
    X(u_isUWhiteSpace)                                                                                 \
    X(u_shapeArabic)                                                                                   \
    X(u_strFromUTF8)                                                                                   \
    X(u_strToUTF8)                                                                                     \
    X(u_tolower)                                                                                       \
    X(u_toupper)                                                                                       \
    X(ubidi_close)                                                                                     \
    X(ubidi_open)                                                                                      \
    X(ubidi_setLine)                                                                                   \
    X(ubidi_setPara)                                                                                   \
    X(ubidi_writeReordered)                                                                            \
    X(ubrk_close)                                                                                      \
    X(ubrk_following)                                                                                  \
    X(ubrk_isBoundary)                                                                                 \
    X(ubrk_open)                                                                                       \
    X(ucnv_close)                                                                                      \
    X(ucnv_open)                                                                                       \
    X(ucnv_resetToUnicode)                                                                             \
    X(ucnv_setToUCallBack)                                                                             \
    X(ucnv_toUnicode)                                                                                  \
    X(ucnv_toUChars)                                                                                   \
    X(UCNV_TO_U_CALLBACK_STOP)                                                                         \
    X(usprep_close)                                                                                    \
    X(usprep_openByType)                                                                               \
    X(usprep_prepare)

// One slot a function; a slot's name is the function's with "Fn" appended, so
// that the names below, which stand for the slots, leave the table itself alone.
struct OLKIcuApi {
#define OLK_ICU_POINTER(name) decltype(&::name) name##Fn;
    OLK_ICU_FUNCTIONS(OLK_ICU_POINTER)
#undef OLK_ICU_POINTER
};

// The table, the library loaded on the first call (from any thread).
const OLKIcuApi& olkIcuApi();

// ICU's names of these functions stand for the table's slots from here on.
#undef u_charName
#undef u_charType
#undef u_isUAlphabetic
#undef u_isUWhiteSpace
#undef u_shapeArabic
#undef u_strFromUTF8
#undef u_strToUTF8
#undef u_tolower
#undef u_toupper
#undef ubidi_close
#undef ubidi_open
#undef ubidi_setLine
#undef ubidi_setPara
#undef ubidi_writeReordered
#undef ubrk_close
#undef ubrk_following
#undef ubrk_isBoundary
#undef ubrk_open
#undef ucnv_close
#undef ucnv_open
#undef ucnv_resetToUnicode
#undef ucnv_setToUCallBack
#undef ucnv_toUnicode
#undef ucnv_toUChars
#undef UCNV_TO_U_CALLBACK_STOP
#undef usprep_close
#undef usprep_openByType
#undef usprep_prepare
#define u_charName (olkIcuApi().u_charNameFn)
#define u_charType (olkIcuApi().u_charTypeFn)
#define u_isUAlphabetic (olkIcuApi().u_isUAlphabeticFn)
#define u_isUWhiteSpace (olkIcuApi().u_isUWhiteSpaceFn)
#define u_shapeArabic (olkIcuApi().u_shapeArabicFn)
#define u_strFromUTF8 (olkIcuApi().u_strFromUTF8Fn)
#define u_strToUTF8 (olkIcuApi().u_strToUTF8Fn)
#define u_tolower (olkIcuApi().u_tolowerFn)
#define u_toupper (olkIcuApi().u_toupperFn)
#define ubidi_close (olkIcuApi().ubidi_closeFn)
#define ubidi_open (olkIcuApi().ubidi_openFn)
#define ubidi_setLine (olkIcuApi().ubidi_setLineFn)
#define ubidi_setPara (olkIcuApi().ubidi_setParaFn)
#define ubidi_writeReordered (olkIcuApi().ubidi_writeReorderedFn)
#define ubrk_close (olkIcuApi().ubrk_closeFn)
#define ubrk_following (olkIcuApi().ubrk_followingFn)
#define ubrk_isBoundary (olkIcuApi().ubrk_isBoundaryFn)
#define ubrk_open (olkIcuApi().ubrk_openFn)
#define ucnv_close (olkIcuApi().ucnv_closeFn)
#define ucnv_open (olkIcuApi().ucnv_openFn)
#define ucnv_resetToUnicode (olkIcuApi().ucnv_resetToUnicodeFn)
#define ucnv_setToUCallBack (olkIcuApi().ucnv_setToUCallBackFn)
#define ucnv_toUnicode (olkIcuApi().ucnv_toUnicodeFn)
#define ucnv_toUChars (olkIcuApi().ucnv_toUCharsFn)
#define UCNV_TO_U_CALLBACK_STOP (olkIcuApi().UCNV_TO_U_CALLBACK_STOPFn)
#define usprep_close (olkIcuApi().usprep_closeFn)
#define usprep_openByType (olkIcuApi().usprep_openByTypeFn)
#define usprep_prepare (olkIcuApi().usprep_prepareFn)
