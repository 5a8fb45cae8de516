/*
 * Percent-encodes one query value through QUrl.
 */
#include "queryvalue.h"

#include <QUrl>

namespace zoru {

QString QueryValue(const QString& value) {
    // Encoded bytes are pure ASCII, so Latin-1 loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

}  // namespace zoru
