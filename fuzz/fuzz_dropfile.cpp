// fuzz_dropfile.cpp -- drop files of any content, as a host (or whoever
// can write to the node directory) leaves them: parsed, then applied as
// the door's settings, with the time limit and the log line built from
// what they say.
#include <cstdint>
#include <cstring>

#include "app/door.h"
#include "settings/settings.h"
#include "fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  using namespace keld;
  fuzz_begin();
  const char *text = reinterpret_cast<const char *>(data);
  dropinfo d = parse_dropfile(text, size);
  // Every field is in its range or says "unknown".
  if (d.seconds != -1 && (d.seconds <= 0 || d.seconds > MAX_MINUTES * 60))
    __builtin_trap();
  if (d.ansi < -1 || d.ansi > 1 || d.rows == 0 || d.rows == 1)
    __builtin_trap();
  if (std::strlen(d.alias) >= sizeof d.alias) __builtin_trap();
  for (const char *p = d.alias; *p; p++)
    if (static_cast<unsigned char>(*p) < 32 || *p == 127) __builtin_trap();
  door_settings(d, 24);
  door_time_limit(d, 60);
  use_drop_file(d);
  char line[512];
  log_line(line, sizeof line);
  use_drop_file(dropinfo{});
  fuzz_end();
  return 0;
}
