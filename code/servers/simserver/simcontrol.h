#ifndef SIM_CONTROL_H
#define SIM_CONTROL_H
// The simulation server's control lines: one message per line (ended by
// a line feed), its fields separated by tabs.  In a field a backslash
// starts an escape: "\\" a backslash, "\t" a tab, "\n" a line feed, "\r" a
// carriage return; no other escape exists.  Lines are data, never
// evaluated.  The first field is the verb.

#include <string>
#include <vector>

namespace simControl {

// The largest line either side accepts (a file sent in one line).
const size_t MaxLineLength = 6u << 20;

// One field with its tabs, line feeds, carriage returns and backslashes
// escaped.
std::string escape(const std::string& field);
// The line for these fields, ending in a line feed.
std::string encode(const std::vector<std::string>& fields);
// Splits a line (without its line feed; a trailing carriage return is
// dropped) into unescaped fields.  False for a bad escape, a control
// character other than a tab, or a line over MaxLineLength.
bool decode(const std::string& line, std::vector<std::string>& fields);

// Standard base64 (RFC 4648, with padding).  decodeBase64 is strict: false
// for any other character, bad padding, padding bits that are not 0, or a
// length not a multiple of 4.
std::string encodeBase64(const std::string& bytes);
bool decodeBase64(const std::string& text, std::string& bytes);

}  // namespace simControl

#endif
