// A small non-validating XML reader. It reads a whole document held in memory
// into a tree of elements in one pass, changing the document's bytes in place
// so that names, attribute values and texts mostly point into the document.
// It serves the product definition file, translation files (XLIFF), the XML
// that replaces text and HTML fragments from the clipboard. There is no writer
// and no file reading: callers load the bytes and hand them over.
//
// The documents come from outside, so the reader is bounded: entity expansion
// (total size and depth), element nesting and every scan stay within limits and
// within the caller's buffer. A document that exceeds a limit fails like any
// malformed one (its error text is set) and also records error 45 "Incorrect XML
// file" in the thread's error slot. Other parse errors live only in the root.
//
// Memory comes from olkmalloc; the whole tree is released with ezxml_free.
#pragma once
#include "global/core/olktypes.h"

#include <cstddef>

// Flags of an element: which of its strings live in blocks of their own.
enum : uint16_t {
    EZXML_OWN_TEXT = 0x40, // text is an own block, freed with the element
    EZXML_OWN_NAME = 0x80, // name is an own block, freed with the element
};
// Marks in the attribute flag string: the value lives in an own block ('@'),
// or points into the document (' ').
enum : char {
    EZXML_OWN_VALUE = 0x40,
    EZXML_DOCUMENT_VALUE = ' ',
};

struct ezxml {
    char* name; // NULL only for a root that holds no element yet
    char** attributes; // name 0, value 0, name 1, value 1, ..., NULL, flag string
    char* text; // character content, decoded; "" when none
    size_t offset; // length of the parent's text when this element began
    ezxml* next; // next child of the parent with the same name
    ezxml* sibling; // first child of the next name group
    ezxml* ordered; // next child of the parent in document order
    ezxml* child; // first child in document order
    ezxml* parent;
    uint16_t flags; // EZXML_OWN_TEXT, EZXML_OWN_NAME
};
typedef ezxml* ezxml_t;

// The root of a tree: its element first, then the state of the document.
// The attribute flag string of an element is attributes[2n + 1] when
// attributes[2n] is the terminating NULL.
struct ezxml_root {
    ezxml element;
    ezxml* current; // the element being filled while parsing
    char* document; // the caller's bytes
    ptrdiff_t length; // their length; -1 when the root owns the bytes
    char* utf8; // UTF-8 copy of a UTF-16 document, or NULL
    char* textStart; // the bytes that were parsed (document or utf8) ...
    char* textEnd; // ... and their last byte
    char** entities; // "name;", replacement, ..., NULL
    char*** attributeDefaults; // per element name: name, (attribute, default, type)..., NULL
    char*** instructions; // per target: target, instruction..., NULL, position string
    int16_t standalone;
    char error[512]; // "" when there was no error
};

// Limits of a parse.
constexpr size_t EZXML_MAX_DEPTH = 256; // open elements
constexpr size_t EZXML_MAX_ENTITY_DEPTH = 32; // entities expanded inside one another
// Entity work allowed: this many bytes plus EZXML_ENTITY_FACTOR per document byte.
constexpr size_t EZXML_ENTITY_BASE = 1u << 20;
constexpr size_t EZXML_ENTITY_FACTOR = 8;

// Parses length writable bytes (UTF-8, or UTF-16 with a byte-order mark) and
// returns the root, also when parsing failed: read ezxml_error_text. The bytes
// are changed and must outlive the tree. NULL only when memory runs out before
// a root exists.
ezxml_t ezxml_parse_str(char* bytes, size_t length);
// The same, except that elements nested deeper than EZXML_MAX_DEPTH are not
// built and fail nothing: their text joins the deepest element that is (for
// marked-up text, where such nesting is read as plain text).
ezxml_t ezxml_parse_str_flat(char* bytes, size_t length);
// An empty root: no name, current element the root itself, the five predefined entities.
ezxml_t ezxml_new();

// The first child with exactly that name; later ones follow through next.
ezxml_t ezxml_child(ezxml_t element, const char* name);
// The element's attribute of that name, else the default its DTD declares for
// the element's name, else NULL.
const char* ezxml_attribute(ezxml_t element, const char* name);
// The element's own attribute only.
const char* ezxml_own_attribute(ezxml_t element, const char* name);
// The element's own attribute, names compared ignoring ASCII case.
const char* ezxml_attribute_nocase(ezxml_t element, const char* name);
// 1 when both have as many attributes and, position by position, names and
// values equal ignoring ASCII case; else 0.
int ezxml_same_attributes(ezxml_t a, ezxml_t b);
// The error text of the element's tree; "" when none and for NULL.
const char* ezxml_error_text(ezxml_t element);

// A new element (the name is not copied; set EZXML_OWN_NAME for a name of its
// own) under the parent at that offset in the parent's text; NULL for a NULL parent.
ezxml_t ezxml_add_child(ezxml_t parent, const char* name, size_t offset);
// The element's text is an own block from now on (freed with it).
void ezxml_mark_text_owned(ezxml_t element);
// Frees the element's children and the elements after it in document order;
// for a root also everything the root holds; then the element itself.
void ezxml_free(ezxml_t element);
