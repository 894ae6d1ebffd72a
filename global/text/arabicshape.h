// Arabic letters in their joined forms for drawing, and the letters a drawn
// form stands for (ICU's shaping, loaded on first use).
#pragma once

#include <string>

// True for a code point of the Arabic presentation forms (U+FB50-U+FDFF,
// U+FE70-U+FEFF).
bool olkIsArabicPresentationForm(char32_t c);

// The text, in logical order, with each Arabic letter replaced by the form it
// takes among its neighbours (isolated, initial, medial or final); with
// ligatures a lam followed by an alef becomes one lam-alef ligature, without
// them each of the two keeps a character of its own in its joined form (one
// character a cell, as comb fields draw). Other characters stay as they are.
// Without ICU, or when the shaping fails, the text comes back unchanged.
std::u16string olkArabicShape(const std::u16string& logical, bool ligatures = true);

// The letters a presentation form stands for in logical order (a lam-alef
// ligature gives lam and alef); any other character is itself.
std::u16string olkArabicLetters(char16_t form);
