// The error codes of the libraries. Their numbers are fixed: the GUI shows
// code n with string resource 2087 + n, and files and peers never see them,
// but tests and callers compare them. olkErrorCodeText gives each its text.
#pragma once

enum OLKErrorCode : int {
    OLK_E_NONE = 0,
    OLK_E_BUFFER_TOO_SMALL = 1,    // "Buffer too small"
    OLK_E_BAD_EXPRESSION = 2,      // "Badly formed expression"
    OLK_E_NO_SUCH_OBJECT = 3,      // "No such object"
    OLK_E_OUT_OF_MEMORY = 4,       // "Out of memory"
    OLK_E_OPEN_FAILED = 5,         // "Open failed"
    OLK_E_BAD_FILENAME = 6,        // "Bad filename"
    OLK_E_TOO_MANY_ARGUMENTS = 7,  // "Too many arguments"
    OLK_E_MISSING_QUOTE = 8,       // "Missing quote"
    OLK_E_UNKNOWN_MACRO = 9,       // "Unknown macro"
    OLK_E_MISSING_ARGUMENTS = 10,  // "Missing arguments"
    OLK_E_READ_FAILED = 11,        // "Read failed"
    OLK_E_SYNTAX = 12,             // "Syntax error"
    OLK_E_NAME_TOO_LONG = 13,      // "File name too long"
    OLK_E_UNEXPECTED_FORMAT = 14,  // "Unexpected format"
    OLK_E_DOES_NOT_EXIST = 15,     // "Does not exist"
    OLK_E_CREATE_FAILED = 16,      // "Create failed"
    OLK_E_INVALID_IMAGE = 17,      // "Invalid image"
    OLK_E_INTERNAL = 18,           // "Acrobat internal error"
    OLK_E_RANGE = 19,              // "Out of range"
    OLK_E_STACK_OVERFLOW = 20,     // "Stack overflow"
    OLK_E_STACK_UNDERFLOW = 21,    // "Stack underflow"
    OLK_E_WRITE_FAILED = 22,       // "Write failed"
    OLK_E_BAD_NOZZLE = 23,         // "Bad nozzle"
    OLK_E_INVALID_ARGUMENT = 24,   // "Invalid argument"
    OLK_E_NOT_IN_SCOPE = 25,       // "Not in scope"
    OLK_E_NOT_AVAILABLE = 26,      // "Not available"
    OLK_E_NOT_READY = 27,          // "Toolkit not ready"
    OLK_E_LIMIT = 28,              // "Limit check"
    OLK_E_MISMATCH = 29,           // "Mismatch" (a wrong password)
    OLK_E_ATOMIC_OBJECT = 30,      // "Atomic object"
    OLK_E_CANCEL = 31,             // "Cancel"
    OLK_E_SYSTEM = 32,             // "System error"
    OLK_E_UNMATCHED_MARK = 33,     // "Unmatched mark"
    OLK_E_MISSING_KEY = 34,        // "Missing key"
    OLK_E_TYPE_CHECK = 35,         // "Type check"
    OLK_E_PARSE = 36,              // "Parsing error"
    OLK_E_POOR_ACCURACY = 39,      // "Poor accuracy for story construction"
    OLK_E_PERMISSION = 40,         // "Permission denied"
    OLK_E_INVALID_DATA = 42,       // "Invalid data"
    OLK_E_BAD_XML = 45,            // "Incorrect XML file"
    OLK_E_TRANSLATION_IMPORT = 46, // translation import problems (no text of its own)
    OLK_E_URL_REQUEST = 48,        // "Unable to process URL request"
    OLK_E_RENDER = 49,             // "Rendering failed"
    OLK_E_MISSING_CHARS = 50,      // characters missing from a font family (no text)
    OLK_E_SUB_COLOUR = 52,         // "Unable to load sub colour" (no text)
    OLK_E_OVERSET = 54,            // "Overset text"
    OLK_E_IMAGE_COLOUR_SPACE = 55, // unsupported image colour space (no text)
    OLK_E_DOWNSAMPLE = 56,         // image downsampling failed (no text)
    OLK_E_LOCK = 57,               // lock failures (no text)
    OLK_E_WOULD_BLOCK = 58,        // "Would Block"
    OLK_E_TIMEOUT = 60,            // "Timeout"
    OLK_E_LOGIN = 61,              // online login refused (no text)
    OLK_E_UPLOAD = 62,             // "Upload Failed"
    OLK_E_DOWNLOAD = 63,           // "Download Failed"
    OLK_E_ONLINE = 64,             // "Quarn Online"
    OLK_E_INVALID_UID = 65,        // "Invalid Uid"
    OLK_E_HTML_REQUEST = 66,       // "Html Request Failed"
    OLK_E_TIFF_EXPORT = 67,        // "TIFF export Error" (the TIFF library's own message)
    OLK_E_TIFF_TOO_LARGE = 68,     // "TIFF export Error" (the file would pass 4 GB)
    OLK_E_BLANK_GLYPH = 73,        // a glyph that exists without contours (no text)
    OLK_E_RADIO_NAME = 74,         // radio button name already used in its group (no text)
    OLK_E_GALLEY_JOIN = 75,        // galleys could not be joined (no text)
};
