// Holds the tests' precompiled headers (cmake/Testing.cmake); never run.
int main() {
    return 0;
}
