// Text put in display order: the characters of a line as they are drawn
// from left to right, by the Unicode bidirectional algorithm (ICU loaded on
// first use).
#pragma once

#include <string>

// Each line of the text (lines end at '\r' or '\n', which stay where they
// are) in the order its characters are drawn from left to right. A line
// takes its direction from its first strong character (left to right when
// it has none); a character of a right-to-left run that has a mirror image
// (brackets) is replaced by it. Surrogate pairs stay whole. Without ICU, or
// when the line holds nothing right to left, the line is returned as it is.
std::u16string olkBidiVisualOrder(const std::u16string& logical);
