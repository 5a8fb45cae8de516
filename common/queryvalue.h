// One value of an address's query, as every address the programs build from outside values takes
// it.
#pragma once

#include <QString>

namespace zoru {

// `value` percent-encoded as UTF-8 except letters, digits and "-._~": whatever it holds ("+", "&",
// "#", "=", "%", non-ASCII text), the page reads it back as it was and it cannot end or split the
// query (or a page route's query after "#").
QString QueryValue(const QString& value);

}  // namespace zoru
