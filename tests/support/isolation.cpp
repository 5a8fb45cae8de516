/*
 * Builds a throwaway folder tree and points the environment at it; the path helpers then derive
 * from the root it remembers. An Isolation must exist before they are called, and before code that
 * caches these variables.
 */
#include "isolation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace nubilo::test {

namespace {
// A copy of root_ for the static accessors, which have no object; while empty, home() yields
// "/home".
std::string g_root;
}

Isolation::Isolation() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/nubilo-test-XXXXXX";
    // mkdtemp overwrites the X's in place, so the pattern must be a writable string.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    g_root = root_;
    for (const char* sub : {"home", "tmp", "run"}) ::mkdir((root_ + "/" + sub).c_str(), 0700);
    ::setenv("HOME", (root_ + "/home").c_str(), 1);
    ::setenv("TMPDIR", (root_ + "/tmp").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root_ + "/run").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ + "/home/.config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root_ + "/home/.cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ + "/home/.local/share").c_str(), 1);
}

Isolation::~Isolation() {
    if (std::getenv("NUBILO_KEEP_TEST_DIRS")) return;
    // With an error code remove_all reports failure without throwing from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

QString Isolation::root() {
    return QString::fromStdString(g_root);
}
QString Isolation::home() {
    return root() + "/home";
}

QString DataDir() {
    return Isolation::home() + "/.RudoRezu";
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

int FileMode(const QString& path) {
    struct stat st {};
    if (::stat(path.toLocal8Bit().constData(), &st) != 0) return -1;
    // Drops the file type but keeps setuid, setgid and sticky: 0100600 becomes 0600.
    return static_cast<int>(st.st_mode & 07777);
}

}  // namespace nubilo::test
