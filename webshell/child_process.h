// What a child process of either program starts with: its standard streams only, none of the
// program's other descriptors (its debugging socket, its web engine's sockets and pipes, its
// profile's lock and log files), and the process group it belongs to.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace webshell {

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

}  // namespace webshell
