// main.cpp -- program entry.
#include "app/app.h"
#include "settings/settings.h"

int main(int argc, char **argv) { return keld::keld_main(argc, argv); }
