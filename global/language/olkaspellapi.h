// GNU Aspell, loaded when a spelling checker is first made rather than with the
// program (most runs never check spelling, and loading the library costs every
// start). Include this instead of <aspell.h>; the Aspell functions this layer
// calls then go through the table. When the library cannot be loaded
// new_aspell_config gives NULL with 26 recorded and the others return zero.
#pragma once
#include <aspell.h>

#define OLK_ASPELL_FUNCTIONS(X)                                                                        \
    X(aspell_config_replace)                                                                           \
    X(aspell_error_message)                                                                            \
    X(aspell_error_number)                                                                             \
    X(aspell_speller_add_to_personal)                                                                  \
    X(aspell_speller_check)                                                                            \
    X(aspell_speller_error_message)                                                                    \
    X(aspell_speller_error_number)                                                                     \
    X(aspell_speller_save_all_word_lists)                                                              \
    X(aspell_speller_store_replacement)                                                                \
    X(aspell_speller_suggest)                                                                          \
    X(aspell_string_enumeration_next)                                                                  \
    X(aspell_word_list_elements)                                                                       \
    X(delete_aspell_can_have_error)                                                                    \
    X(delete_aspell_config)                                                                            \
    X(delete_aspell_speller)                                                                           \
    X(delete_aspell_string_enumeration)                                                                \
    X(new_aspell_config)                                                                               \
    X(new_aspell_speller)                                                                              \
    X(to_aspell_speller)

// One slot a function; a slot's name is the function's with "Fn" appended, so
// that the names below, which stand for the slots, leave the table itself alone.
struct OLKAspellApi {
#define OLK_ASPELL_POINTER(name) decltype(&::name) name##Fn;
    OLK_ASPELL_FUNCTIONS(OLK_ASPELL_POINTER)
#undef OLK_ASPELL_POINTER
};

// The table, the library loaded on the first call (from any thread).
const OLKAspellApi& olkAspellApi();

// The library's names of these functions stand for the table's slots from here on.
#define aspell_config_replace (olkAspellApi().aspell_config_replaceFn)
#define aspell_error_message (olkAspellApi().aspell_error_messageFn)
#define aspell_error_number (olkAspellApi().aspell_error_numberFn)
#define aspell_speller_add_to_personal (olkAspellApi().aspell_speller_add_to_personalFn)
#define aspell_speller_check (olkAspellApi().aspell_speller_checkFn)
#define aspell_speller_error_message (olkAspellApi().aspell_speller_error_messageFn)
#define aspell_speller_error_number (olkAspellApi().aspell_speller_error_numberFn)
#define aspell_speller_save_all_word_lists (olkAspellApi().aspell_speller_save_all_word_listsFn)
#define aspell_speller_store_replacement (olkAspellApi().aspell_speller_store_replacementFn)
#define aspell_speller_suggest (olkAspellApi().aspell_speller_suggestFn)
#define aspell_string_enumeration_next (olkAspellApi().aspell_string_enumeration_nextFn)
#define aspell_word_list_elements (olkAspellApi().aspell_word_list_elementsFn)
#define delete_aspell_can_have_error (olkAspellApi().delete_aspell_can_have_errorFn)
#define delete_aspell_config (olkAspellApi().delete_aspell_configFn)
#define delete_aspell_speller (olkAspellApi().delete_aspell_spellerFn)
#define delete_aspell_string_enumeration (olkAspellApi().delete_aspell_string_enumerationFn)
#define new_aspell_config (olkAspellApi().new_aspell_configFn)
#define new_aspell_speller (olkAspellApi().new_aspell_spellerFn)
#define to_aspell_speller (olkAspellApi().to_aspell_spellerFn)
