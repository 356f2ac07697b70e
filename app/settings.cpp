// settings.cpp -- the settings of a run and their initial values.
#include "app/settings.h"

namespace keld {

int ansi = 1;
int insense = 0;
int expert = 0;
int column_size = 78;
int page_length = 22;
int delay = 0;
int port = -1;
const int port_addr[2] = {0x3FE, 0x2FE};
int outfile = 1;
int wrtfile = 0;
char outfname[PATHSIZE] = "";
int hlplev = 1;
char helpfile[PATHSIZE] = "";

}  // namespace keld
