// Namespaces of the calling thread's own (the threads and programs it starts later share them),
// for volumes and networks whose figures a test knows and that no other test sees. Both need root
// (CAP_SYS_ADMIN); where they cannot be made, the failure's reason is given, for a test to skip.
#pragma once

#include <QString>
#include <QStringList>

namespace nubilo::test {

// A tmpfs of a known size on a folder for the life of the object: a volume whose figures a test
// knows, or one that fills up.
class TmpfsMount {
public:
    // `size` as mount(8) takes it: "5g", "1600m", "64k".
    TmpfsMount(const QString& folder, const QString& size);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool ok() const { return reason_.isEmpty(); }
    QString reason() const { return reason_; }

private:
    QString folder_;
    QString reason_;
};

// Moves the calling thread into a network of its own, once: only a loopback interface, down.
// Empty when done, else why not.
QString PrivateNetwork();
// PrivateNetwork with one wired interface added, up, holding an IPv4 address with its broadcast
// address. Empty when done, else why not.
QString WiredNetwork();

}  // namespace nubilo::test
