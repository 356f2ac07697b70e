// keys_internal.h -- what the key waits (keys.cpp) take from the key
// decoder (keydecode.cpp) besides decode_key. Only those two include it.
#ifndef KELD_KEYS_INTERNAL_H
#define KELD_KEYS_INTERNAL_H

#include <cstddef>

namespace keld {

// The byte that starts a telnet command.
constexpr unsigned char IAC = 255;

// One character typed in UTF-8 on the console's terminal, b[0] its lead
// byte: the PC byte showing the same glyph in key, -1 for none. Returns
// the bytes used, 0 while more may complete the sequence.
std::size_t utf8_key(const unsigned char *b, std::size_t n, bool final,
                     int &key);

}  // namespace keld

#endif
