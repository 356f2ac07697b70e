// settings.cpp -- the settings of a run, their initial values and the shared
// answer buffers.
#include "app/settings.h"

namespace keld {

int ansi;
int insense;
int expert;
int column_size;
int page_length;
int ansi_given;
int page_length_given;
int delay;
int port;
const int port_addr[2] = {0x3FE, 0x2FE};
int outfile;
int wrtfile;
char outfname[PATHSIZE];
long long transcript_limit;  // also --transcript-limit (dropfile.cpp)
int hlplev;
char helpfile[PATHSIZE];

char sel[SELSIZE];
char sstr[SSTRSIZE];
char output[OUTPUTSIZE];

void reset_settings() {
  ansi = 1;
  insense = 0;
  expert = 0;
  column_size = WIDE_COLUMNS;
  page_length = 22;
  ansi_given = 0;
  page_length_given = 0;
  delay = 0;
  port = -1;
  outfile = 1;
  wrtfile = 0;
  outfname[0] = 0;
  transcript_limit = 8LL << 20;
  hlplev = 1;
  helpfile[0] = 0;
}

namespace {
// The settings hold their initial values before main, too, for the tests.
const bool initialised = (reset_settings(), true);
}  // namespace

}  // namespace keld
