// The tabulo program: migrates "database", announces itself and serves HTTP on port 3000.
int main() { return 0; }
