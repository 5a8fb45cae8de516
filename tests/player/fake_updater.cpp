// Stands for the updater in tests: appends its arguments, one line per start, to the file named by
// NUBILO_FAKE_UPDATER_OUT, and the descriptors it was started with, one a line, to that name with
// ".descriptors" added.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../support/open_descriptors.h"

int main(int argc, char** argv) {
    const std::string descriptors = nubilo::test::OpenDescriptors();
    const char* out = std::getenv("NUBILO_FAKE_UPDATER_OUT");
    if (!out) return 1;
    if (FILE* list = std::fopen((std::string(out) + ".descriptors").c_str(), "w")) {
        std::fputs(descriptors.c_str(), list);
        std::fclose(list);
    }
    FILE* file = std::fopen(out, "a");
    if (!file) return 1;
    for (int i = 1; i < argc; ++i) std::fprintf(file, i == 1 ? "%s" : " %s", argv[i]);
    std::fputs("\n", file);
    std::fclose(file);
    return 0;
}
