// One table for the speed test's download, in the library and in the launcher: answers of the
// bandwidth file that give a test no byte, whatever ends it, and answers that give it bytes.
#pragma once

#include <QByteArray>
#include <QTest>

#include "standin.h"

Q_DECLARE_METATYPE(nubilo::standin::Reply)

namespace nubilo::test {

// Rows of "reply" (the file's answer, scripted) and "measured" for a test of `seconds`.
inline void AddBandwidthRows(int seconds) {
    using standin::Reply;
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<bool>("measured");
    const auto file = [](int status, const QByteArray& body, qint64 generated = -1, int delay_ms = 0,
                         Reply::Framing framing = Reply::Framing::Length) {
        Reply reply;
        reply.status = status;
        reply.body = body;
        reply.content_type = "application/octet-stream";
        reply.generated_size = generated;
        reply.delay_ms = delay_ms;
        reply.framing = framing;
        return reply;
    };
    QTest::newRow("empty body") << file(200, {}) << false;
    QTest::newRow("empty body without a length") << file(200, {}, -1, 0, Reply::Framing::NoLength) << false;
    QTest::newRow("first byte after the limit") << file(200, {}, 1 << 20, (seconds + 3) * 1000) << false;
    // The bytes of an error page are no speed.
    QTest::newRow("error status") << file(500, "server error") << false;
    QTest::newRow("connection reset") << file(200, {}, -1, 0, Reply::Framing::Reset) << false;
    QTest::newRow("one byte") << file(200, "x") << true;
    QTest::newRow("bytes until the limit") << file(200, {}, qint64(1) << 30) << true;
}

}  // namespace nubilo::test
