// fold.h - the folded form in which patterns and words are compared: x-notation and case folding.
#pragma once

namespace article {

// Replaces the twelve numeric character references of the accented Esperanto letters by x-notation
// ("&#265;" becomes "cx"), in place. Only shortens the string.
void entities_to_x(char* s);

// Lowercases the Latin and Cyrillic letters of windows-1251 and folds both yo letters to "е", in place.
void fold_case(char* s);

}  // namespace article
