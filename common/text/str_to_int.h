// Text to integer, as the program's edit boxes and chip ID need it.
#ifndef COMMON_TEXT_STR_TO_INT_H
#define COMMON_TEXT_STR_TO_INT_H

#include <cstdint>
#include <stdexcept>

#include <QString>

// A text that does not convert. what() is the user's message, e.g.
// "$G1" is an invalid integer (with the double quotes).
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Accepts an optional sign and decimal digits, or "$" and hexadecimal digits
// (either case), and nothing else: no blanks, so a chip ID pair such as "2 "
// does not pass for a number. The value must fit 32 signed bits.
bool TryStrToInt(const QString &s, int32_t &value);

// Decimal digits with an optional sign and blanks around them, as the
// numeric edit boxes take them; no "$" form.
bool TryDecStrToInt(const QString &s, int32_t &value);

// TryStrToInt, throwing EConvertError when the text does not convert.
int32_t StrToInt(const QString &s);

#endif
