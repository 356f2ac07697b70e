// fuzz.h -- what every fuzz target shares: a fresh run's settings before
// each input, door output swallowed, and the book and help fixtures.
#ifndef KELD_FUZZ_H
#define KELD_FUZZ_H

#include <string>

namespace keld {

// Puts the settings back to a fresh run's, in door mode without colour,
// with door output collected (and dropped) instead of written.
void fuzz_begin();
void fuzz_end();
// A directory of its own for the target's files; BIBLE points at it.
const std::string &fuzz_dir();
void fuzz_write(const std::string &name, const void *data, std::size_t n);

}  // namespace keld

#endif
