// keys.cpp -- key input: the read step, the key decoder, time-out and
// carrier. Placeholder until the key layer lands.
#include "terminal/terminal.h"

namespace keld {
std::int32_t maxt = 0;
int readch() { return 13; }
void key_source(int) {}
void door_begin() {}
}  // namespace keld
