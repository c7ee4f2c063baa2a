// listupd: refreshes the description list of a files area.
int main() { return 0; }
