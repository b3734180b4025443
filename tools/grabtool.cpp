// TEMPORARY stub until the packet tool lands.
int main() { return 0; }
