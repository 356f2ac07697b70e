// mkbooks.cpp -- makes the 66 book files from an installed SWORD module.
// Placeholder until the tool lands.
int main() { return 1; }
