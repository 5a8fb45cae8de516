// A tmpfs of a known size on a folder for the life of the object: a volume whose figures a test
// knows, or one that fills up. It is mounted in a mount namespace of the calling thread's own (the
// threads and programs it starts later share it), so no other test sees it. Mounting needs root
// (CAP_SYS_ADMIN); where it cannot be done, ok() is false and reason() says why.
#pragma once

#include <QString>

namespace nubilo::test {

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

}  // namespace nubilo::test
