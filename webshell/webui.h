// Addresses of the shipped web UI's pages, for both programs.
#pragma once

#include <QString>
#include <QUrl>

// A file of the shipped web UI (or of the data folder's web UI that replaces it). The web UI lies
// next to the launcher's executable; the player reaches it through the bundle, and the
// single-game edition's player has its own pages. `file` may carry a fragment ("index.html#/error").
QUrl WebUiFile(const QString& file);
