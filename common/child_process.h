// What a child process of either program starts with: its standard streams only, none of the
// program's other descriptors (its debugging socket, its web engine's sockets and pipes, its
// profile's lock and log files), and the process group it belongs to. Every child of both
// programs starts here, the system's URL opener included.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace zoru {

enum class ChildGroup {
    // Stays in the program's process group.
    Parent,
    // Leads a session of its own, as a detached process does.
    OwnSession,
    // Leads a process group of its own, so that it can be ended with all it started, and is
    // killed when the program dies, however it dies.
    Tool,
};

// Set before the process starts; it replaces any earlier child modifier.
void KeepOnlyStandardDescriptors(QProcess& process, ChildGroup group = ChildGroup::Parent);

// Starts `program` as a detached process would be (a session of its own, the program's standard
// streams, outliving the program), but with none of the program's other descriptors, which a
// detached start would pass on. An empty text when it started, else why not.
QString StartDetached(const QString& program, const QStringList& arguments);

// For a descriptor made by a library that cannot ask for close-on-exec when it makes it.
bool SetCloseOnExec(int fd);

// Hands a web address (http or https, with a host) to the system's opener, started here like any
// other child; anything else is refused. False when it was refused or the opener did not start.
bool OpenWebAddress(const QUrl& url);

// A run of a program whose output the caller reads, on any thread and without an event loop.
struct ChildRun {
    bool started = false;
    bool completed = false;  // output read to its end and the child ended, within the limit
    std::string output;
    std::string error;
};

// Runs the program (an absolute path) in a process group of its own with an argument vector (no
// shell), standard input from /dev/null and its output read until it ends or the limit runs out.
// Whatever is left of the group when this returns is killed, and the child is always reaped.
ChildRun RunChild(const std::string& path, const std::vector<std::string>& arguments, bool join_stderr,
                  std::chrono::milliseconds limit);

// Tests only: the addresses OpenWebAddress lets through go here instead of to the opener; an
// empty function restores the opener.
void SetWebAddressCapture(std::function<void(const QUrl&)> capture);

}  // namespace zoru
