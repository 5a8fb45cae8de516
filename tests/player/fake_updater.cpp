// Stands for the updater in tests: appends its arguments, one line per start, to the file named by
// NUBILO_FAKE_UPDATER_OUT.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const char* out = std::getenv("NUBILO_FAKE_UPDATER_OUT");
    if (!out) return 1;
    FILE* file = std::fopen(out, "a");
    if (!file) return 1;
    for (int i = 1; i < argc; ++i) std::fprintf(file, i == 1 ? "%s" : " %s", argv[i]);
    std::fputs("\n", file);
    std::fclose(file);
    return 0;
}
