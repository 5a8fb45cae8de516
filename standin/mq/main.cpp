// nubilo-mq: send a message to one of the programs' queues, or create or dump a queue, by hand.
#include <QCommandLineParser>
#include <QCoreApplication>

#include <boost/interprocess/ipc/message_queue.hpp>
#include <boost/property_tree/ptree.hpp>

#include <array>
#include <cstdio>
#include <map>
#include <string>

#include "mqueue.h"
#include "toolparam.h"

namespace bip = boost::interprocess;

namespace {

// Ties a queue's base name, which QueueName turns into the full one, to the function that writes
// to it. A false result means the message was not taken.
struct QueueKind {
    const char* base;
    bool (*write)(std::string);
};

// Keyed by the word given on the command line. The lambdas capture nothing, so they convert to the
// plain function pointer.
const std::map<QString, QueueKind> kQueues = {
    {"shop", {zoru::kShopQueue, [](std::string text) { return zoru::WriteShopMQ(std::move(text)); }}},
    {"game", {zoru::kGameQueue, [](std::string text) { return zoru::WriteGameMQ(std::move(text)); }}},
    {"daemon", {zoru::kDaemonQueue, [](std::string text) { return zoru::WriteDaemonMQ(std::move(text)); }}},
};

// Returns the exit code, so that callers can report and leave in one statement. Wrong usage ends
// with 2 through showHelp instead.
int Fail(const std::string& text) {
    std::fprintf(stderr, "nubilo-mq: %s\n", text.c_str());
    return 1;
}

// The writers drop what they cannot deliver without telling; say why beforehand.
int Send(const QueueKind& queue, const std::string& text) {
    const std::string name = zoru::QueueName(queue.base);
    // Compared as a std::string, since two char pointers would be compared by address.
    if (queue.base == std::string(zoru::kShopQueue) && zoru::GetAppType() != zoru::APP_TYPE_STANDARD &&
        zoru::GetAppType() != zoru::APP_TYPE_DEFAULT && zoru::GetAppType() != zoru::APP_TYPE_NET_CAFE)
        return Fail("the launcher queue takes no messages in this edition; nothing sent");
    // Counts UTF-8 bytes, not characters: 400 characters of three bytes each make 1200 and are
    // refused, while exactly 1024 bytes still pass.
    if (text.size() > zoru::kQueueMessageSize)
        return Fail("the message is longer than 1024 bytes; nothing sent");
    try {
        // open_only throws when the queue does not exist, so this check does not create one by
        // accident.
        bip::message_queue mq(bip::open_only, name.c_str());
        if (mq.get_num_msg() >= mq.get_max_msg()) return Fail(name + " is full; nothing sent");
    } catch (const bip::interprocess_exception& e) {
        return Fail(name + ": " + e.what() + "; nothing sent");
    }
    // A queue that is not the user's own, or one that filled meanwhile, refuses the message.
    if (!queue.write(text)) return Fail(name + " refused the message (see the log); nothing sent");
    std::printf("sent %zu bytes to %s\n", text.size(), name.c_str());
    return 0;
}

int Create(const QueueKind& queue) {
    const std::string name = zoru::QueueName(queue.base);
    try {
        zoru::CreateQueue(name);
    } catch (const bip::interprocess_exception& e) {
        return Fail(name + ": " + e.what());
    }
    std::printf("created %s\n", name.c_str());
    return 0;
}

// Takes every pending message and prints it as "[n] size bytes", the text and a line feed.
int Dump(const QueueKind& queue) {
    const std::string name = zoru::QueueName(queue.base);
    try {
        bip::message_queue mq(bip::open_only, name.c_str());
        // Must hold the largest message the queue allows, not just the one pending: try_receive
        // throws for a smaller buffer, and the dump ends with an error.
        std::array<char, zoru::kQueueMessageSize> buffer;
        size_t received = 0;
        unsigned int priority = 0;
        // try_receive returns false on an empty queue instead of waiting, which ends the loop. A
        // received message is gone from the queue, so the program that reads it will not get it.
        for (int n = 1; mq.try_receive(buffer.data(), buffer.size(), received, priority); ++n) {
            std::printf("[%d] %zu bytes\n", n, received);
            // Written by length, as a message has no closing zero and may hold zero bytes itself.
            std::fwrite(buffer.data(), 1, received, stdout);
            std::fputc('\n', stdout);
        }
    } catch (const bip::interprocess_exception& e) {
        return Fail(name + ": " + e.what());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("nubilo-mq");
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Sends to, creates or dumps the message queues of the launcher (shop), the player (game) and "
        "the daemon (daemon).\n"
        "  send QUEUE TEXT                 send TEXT unchanged\n"
        "  send --json QUEUE KEY=VALUE...  send a JSON object as the programs write it\n"
        "  create QUEUE                    create the queue empty, as its reader does (refused\n"
        "                                  while the program that reads it runs)\n"
        "  dump QUEUE                      print and take every pending message");
    parser.addHelpOption();
    parser.addOptions({
        {"app-type", "Edition code, which picks the queue-name suffix (default 6).", "code", "6"},
        {"json", "Build the message from KEY=VALUE members."},
    });
    parser.addPositionalArgument("command", "send, create or dump");
    parser.addPositionalArgument("queue", "shop, game or daemon");
    parser.process(app);

    bool ok = false;
    // Set before the commands run, because they build the queue name from it.
    zoru::app_type = parser.value("app-type").toInt(&ok);
    const QStringList args = parser.positionalArguments();
    // showHelp ends the process with code 2, so the lines below can rely on two arguments and a
    // known queue. The size is tested before args[1] is read.
    if (!ok || args.size() < 2 || !kQueues.contains(args[1])) parser.showHelp(2);
    const QueueKind& queue = kQueues.at(args[1]);
    const QString command = args[0];

    // The count must fit exactly; create or dump with an extra argument falls through to the help.
    if (command == "create" && args.size() == 2) return Create(queue);
    if (command == "dump" && args.size() == 2) return Dump(queue);
    if (command != "send" || args.size() < 3) parser.showHelp(2);
    if (!parser.isSet("json")) {
        // A text with spaces has to be quoted in the shell: send shop a b arrives as four
        // arguments and gets the help.
        if (args.size() != 3) parser.showHelp(2);
        return Send(queue, args[2].toStdString());
    }
    boost::property_tree::ptree tree;
    for (const QString& member : args.mid(2)) {
        // Splits at the first equals sign, so url=a=b gives the key url and the value a=b. A
        // missing sign (-1) and an empty key (0) are refused, while k= gives an empty value.
        const qsizetype eq = member.indexOf('=');
        if (eq <= 0) return Fail("a member must be KEY=VALUE: " + member.toStdString());
        // push_back keeps the given order and repeated keys, and takes a dot as part of the key,
        // where put would read it as a path. The tree holds values as text, so count=3 is stored
        // as the text 3.
        tree.push_back(
            {member.left(eq).toStdString(), boost::property_tree::ptree(member.mid(eq + 1).toStdString())});
    }
    return Send(queue, zoru::PrettyJson(tree));
}
