// Limits of the translation import's readers: a translated file comes from
// outside, so its nesting and its codes are bounded.
#pragma once
#include "global/text/olkxml.h"

// XML nesting read from a translated file (deeper files are refused).
constexpr int TRANS_XML_MAX_DEPTH = static_cast<int>(EZXML_MAX_DEPTH);
// Digits of a plain-text code's number; longer runs of digits are no code.
constexpr int TRANS_CODE_MAX_DIGITS = 99;
