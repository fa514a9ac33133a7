// Text as a JSON string: quotes and backslashes escaped, control characters
// as \u escapes; other bytes (UTF-8 included) as they are.
#ifndef COMMANDS_SHARED_JSON_TEXT_JSON_TEXT_H
#define COMMANDS_SHARED_JSON_TEXT_JSON_TEXT_H

#include <string>

namespace jsontext {

// `text` as a JSON string, quotes included.
std::string jsonString(const std::string &text);

}  // namespace jsontext

#endif
