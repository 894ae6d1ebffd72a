// Text put in display order: the characters of a line as they are drawn
// from left to right, by the Unicode bidirectional algorithm (ICU loaded on
// first use).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Each line of the text in the order its characters are drawn from left to
// right. Paragraphs end at '\r' or '\n' (kept where they are); breaks gives
// the offsets, ascending, at which a paragraph's text goes on to a new line
// (a '\r' is put there, the spaces before it left out). A paragraph takes its
// direction from its first strong character (left to right when it has
// none), and each of its lines is ordered in that direction; a character of a
// right-to-left run that has a mirror image (brackets) is replaced by it.
// Surrogate pairs stay whole. Without ICU, or when a line holds nothing
// right to left, its characters keep their order.
std::u16string olkBidiVisualOrder(const std::u16string& logical, const std::vector<size_t>& breaks = {});
