#include "appsetup.h"

#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <future>
#include <tuple>
#include <utility>
#include <vector>

#include "config.h"
#include "log.h"

namespace zoru {

namespace {

QString g_medium_family;

// The brand names the style sheets and the code ask for, each as a family and as the PostScript
// form ("Korolev-Bold").
constexpr const char* kMediumFamily = "Korolev Medium";
constexpr const char* kBoldFamily = "Korolev Bold";

// The Windows and macOS interface faces the forms name, and the faces that stand in for them.
constexpr const char* kInterfaceFamilies[] = {"Microsoft YaHei", "微软雅黑", "Mircrosoft YaHei",
                                              "MicrosoftYaHei-Bold"};
constexpr const char* kInterfaceSubstitutes[] = {"PingFang SC",        "Hiragino Sans GB",
                                                 "Noto Sans CJK SC",   "WenQuanYi Micro Hei",
                                                 "Source Han Sans SC", "Droid Sans Fallback"};

quint16 Be16(const QByteArray& data, qsizetype at) {
    return quint16((quint8(data[at]) << 8) | quint8(data[at + 1]));
}

quint32 Be32(const QByteArray& data, qsizetype at) {
    return (quint32(Be16(data, at)) << 16) | Be16(data, at + 2);
}

void PutBe16(QByteArray& data, qsizetype at, quint16 value) {
    data[at] = char(value >> 8);
    data[at + 1] = char(value & 0xFF);
}

void PutBe32(QByteArray& data, qsizetype at, quint32 value) {
    PutBe16(data, at, quint16(value >> 16));
    PutBe16(data, at + 2, quint16(value & 0xFFFF));
}

void AppendBe16(QByteArray& data, quint16 value) {
    data.append(char(value >> 8));
    data.append(char(value & 0xFF));
}

// The same OpenType font under another family name: a new naming table at the end of the data
// with the family, full and PostScript names replaced (the other names, copyright and
// licence among them, are kept). The shipped files carry their own family, which is not the brand
// name the forms ask for. Unreadable data is given back unchanged.
QByteArray RenamedFont(const QByteArray& font, const QString& family) {
    if (font.size() < 12) return font;
    const quint16 tables = Be16(font, 4);
    qsizetype entry = -1;
    for (quint16 i = 0; i < tables; ++i) {
        const qsizetype at = 12 + qsizetype(i) * 16;
        if (at + 16 > font.size()) return font;
        if (font.mid(at, 4) == "name") entry = at;
    }
    if (entry < 0) return font;
    const quint32 start = Be32(font, entry + 8);
    const quint32 length = Be32(font, entry + 12);
    if (qsizetype(start) + length > font.size() || length < 6) return font;
    const QByteArray old = font.mid(start, length);
    const quint16 count = Be16(old, 2);
    const quint16 strings = Be16(old, 4);
    if (6 + qsizetype(count) * 12 > old.size()) return font;

    struct Record {
        quint16 platform, encoding, language, id;
        QByteArray text;
    };
    std::vector<Record> records;
    // Family, unique, full and PostScript names, and the typographic and WWS names that would
    // group the face under its old family; the style name stays.
    const auto replaced = [](quint16 id) {
        for (quint16 name : {1, 3, 4, 6, 16, 17, 21, 22})
            if (id == name) return true;
        return false;
    };
    for (quint16 i = 0; i < count; ++i) {
        const qsizetype at = 6 + qsizetype(i) * 12;
        const quint16 id = Be16(old, at + 6);
        if (replaced(id)) continue;
        const qsizetype text_at = strings + Be16(old, at + 10);
        const quint16 text_length = Be16(old, at + 8);
        if (text_at + text_length > old.size()) return font;
        records.push_back(
            {Be16(old, at), Be16(old, at + 2), Be16(old, at + 4), id, old.mid(text_at, text_length)});
    }
    QString postscript = family;
    postscript.replace(' ', '-');
    const std::pair<quint16, QString> names[] = {{1, family}, {3, postscript}, {4, family}, {6, postscript}};
    for (const auto& [id, text] : names) {
        records.push_back({1, 0, 0, id, text.toLatin1()});  // Macintosh, Roman
        QByteArray wide;
        for (const QChar c : text) AppendBe16(wide, c.unicode());
        records.push_back({3, 1, 0x409, id, wide});  // Windows, Unicode, English
    }
    std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
        return std::tie(a.platform, a.encoding, a.language, a.id) <
               std::tie(b.platform, b.encoding, b.language, b.id);
    });

    QByteArray table;
    AppendBe16(table, 0);
    AppendBe16(table, quint16(records.size()));
    AppendBe16(table, quint16(6 + records.size() * 12));
    QByteArray texts;
    for (const Record& r : records) {
        for (quint16 v :
             {r.platform, r.encoding, r.language, r.id, quint16(r.text.size()), quint16(texts.size())})
            AppendBe16(table, v);
        texts += r.text;
    }
    table += texts;
    QByteArray renamed = font;
    while (renamed.size() % 4) renamed.append('\0');
    const quint32 table_start = quint32(renamed.size());
    renamed += table;
    QByteArray padded = table;
    while (padded.size() % 4) padded.append('\0');
    quint32 sum = 0;
    for (qsizetype i = 0; i < padded.size(); i += 4) sum += Be32(padded, i);
    while (renamed.size() % 4) renamed.append('\0');
    PutBe32(renamed, entry + 4, sum);
    PutBe32(renamed, entry + 8, table_start);
    PutBe32(renamed, entry + 12, quint32(table.size()));
    return renamed;
}

// Registers the resource's font under the brand family; the family, empty when it failed. Runs on
// any thread: the font database locks itself.
QString AddFont(const QString& resource, const QString& family, const char* failure) {
    QFile file(resource);
    const QByteArray data = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    const int id = data.isEmpty() ? -1 : QFontDatabase::addApplicationFontFromData(RenamedFont(data, family));
    if (id == -1) {
        Log(error, failure);
        return {};
    }
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QString() : families.first();
}

// The brand fonts being added on a worker (StartBrandFonts): the medium and the bold family.
std::future<std::pair<QString, QString>>& PendingFonts() {
    static std::future<std::pair<QString, QString>> pending;
    return pending;
}

}  // namespace

void SetOpenGLAttributes() {
    if (GetIniInt("use_software_opengl", 0, "") == 1) {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        QCoreApplication::setAttribute(Qt::AA_UseSoftwareOpenGL);
    } else {
        QCoreApplication::setAttribute(Qt::AA_UseOpenGLES);
    }
}

void StartBrandFonts() {
    auto& pending = PendingFonts();
    if (pending.valid()) return;
    // The font database's first use reads every system font, most of the fonts' cost.
    pending = std::async(std::launch::async, [] {
        QString medium = AddFont(":/font/Korolev Medium.otf", kMediumFamily, "无法加载Korolev Medium.otf");
        QString bold = AddFont(":/font/Korolev Bold.otf", kBoldFamily, "无法加载Korolev Bold.otf");
        return std::make_pair(std::move(medium), std::move(bold));
    });
}

void AwaitBrandFonts() {
    auto& pending = PendingFonts();
    if (!pending.valid()) return;
    const auto [medium, bold] = pending.get();
    g_medium_family = medium;
    // The style sheets also name the PostScript forms ("Korolev-Bold").
    for (const auto& [brand, registered] : {std::pair{kMediumFamily, medium}, std::pair{kBoldFamily, bold}})
        if (!registered.isEmpty()) QFont::insertSubstitution(QString(brand).replace(' ', '-'), registered);
    QStringList substitutes;
    for (const char* name : kInterfaceSubstitutes) substitutes << QString::fromUtf8(name);
    for (const char* name : kInterfaceFamilies)
        QFont::insertSubstitutions(QString::fromUtf8(name), substitutes);
}

void AddBrandFonts() {
    StartBrandFonts();
    AwaitBrandFonts();
}

QString BrandMediumFamily() {
    return g_medium_family.isEmpty() ? QString(kMediumFamily) : g_medium_family;
}

}  // namespace zoru
