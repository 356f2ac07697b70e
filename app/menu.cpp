// menu.cpp -- start-up and the main menu. Placeholder.
#include "app/settings.h"

namespace keld {
void Title() {}
void disp_select() {}
int keld_main(int, char **) { return 0; }
}  // namespace keld
