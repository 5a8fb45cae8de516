// Every font family the forms, style sheets and code name resolves to a face the programs ship
// (the brand fonts) or to one that writes Chinese (the Windows interface faces), read from the
// sources so that a new name is checked as soon as it is written.
#include "appsetup.h"
#include "isolation.h"

#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

// The families named in the program sources, each with the first file that names it.
QMap<QString, QString> NamedFamilies() {
    // A style sheet's font-family (up to ; or the end of a quoted value), its "font:" shorthand's
    // quoted family, a form's <family>, and the families the code sets.
    const QRegularExpression patterns[] = {
        QRegularExpression(R"(font-family\s*:\s*([^;"<>}]+))"),
        QRegularExpression(R"(font\s*:[^;"]*?(?:&quot;|')([^&']+)(?:&quot;|'))"),
        QRegularExpression(R"(<family>([^<]+)</family>)"),
        QRegularExpression(R"((?:QFont|setFamily)\(\s*"([^"]+)\")"),
    };
    QMap<QString, QString> named;
    for (const char* folder : {"launcher", "player", "widgets", "webshell", "common"}) {
        QDirIterator files(QString(NUBILO_SOURCE_DIR) + "/" + folder, {"*.ui", "*.cpp", "*.h", "*.qss"},
                           QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) continue;
            const QString text = QString::fromUtf8(file.readAll());
            for (const QRegularExpression& pattern : patterns) {
                auto matches = pattern.globalMatch(text);
                while (matches.hasNext()) {
                    QString family = matches.next().captured(1).trimmed();
                    family.remove('\'').remove('"');
                    family.remove(QRegularExpression(R"(\\[nt].*$)"));  // a value that ends a C string line
                    family = family.trimmed();
                    if (family.isEmpty() || family.contains('%')) continue;
                    if (!named.contains(family))
                        named.insert(family, path.mid(QString(NUBILO_SOURCE_DIR).size() + 1));
                }
            }
        }
    }
    return named;
}

// The weight of the face drawn (QFontInfo's own weight is the one asked for).
int FaceWeight(const QFontInfo& info) {
    return QFontDatabase::weight(info.family(), info.styleName());
}

// Latin display faces a form names for a line without Chinese; any face stands in.
const QSet<QString> kLatinDisplayFaces = {"Agency FB"};

}  // namespace

class TestFonts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { zoru::AddBrandFonts(); }

    void namedFamiliesResolve() {
        const QMap<QString, QString> named = NamedFamilies();
        // The scan finds what it must: the brand names of the queue page and the countdown.
        for (const char* brand : {"Korolev-Medium", "Korolev-Bold", "Korolev Medium", "Microsoft YaHei"})
            QVERIFY2(named.contains(brand), brand);
        QStringList wrong;
        for (auto it = named.begin(); it != named.end(); ++it) {
            const QString& family = it.key();
            QFont font(family);
            font.setPixelSize(18);
            const QFontInfo info(font);
            QString problem;
            if (family.startsWith("Korolev")) {
                const bool bold = family.endsWith("Bold");
                if (info.family() != (bold ? "Korolev Bold" : "Korolev Medium"))
                    problem = "gives " + info.family();
                else if (bold != (FaceWeight(info) >= QFont::Bold))
                    problem = QString("gives the face of weight %1").arg(FaceWeight(info));
            } else if (!kLatinDisplayFaces.contains(family) &&
                       !QFontDatabase::writingSystems(info.family())
                            .contains(QFontDatabase::SimplifiedChinese)) {
                problem = "gives " + info.family() + ", which has no Chinese";
            }
            if (!problem.isEmpty()) wrong << QString("%1 (%2) %3").arg(family, it.value(), problem);
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("\n")));
    }

    // The road the forms take: a style sheet names the family, the label's font is the face.
    void styleSheets_data() {
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("bold");
        QTest::newRow("countdown") << "QLabel { font-family: Korolev-Bold; font-size: 18px; }"
                                   << "Korolev Bold" << true;
        QTest::newRow("queue clock") << "font-family:Korolev-Medium; font-size:18px;"
                                     << "Korolev Medium" << false;
        QTest::newRow("family with a space") << "font-family: 'Korolev Medium';"
                                             << "Korolev Medium" << false;
    }
    void styleSheets() {
        QFETCH(QString, style);
        QFETCH(QString, family);
        QFETCH(bool, bold);
        QLabel label("00:03:45");
        label.setStyleSheet(style);
        label.ensurePolished();
        const QFontInfo info(label.font());
        QCOMPARE(info.family(), family);
        QCOMPARE(FaceWeight(info) >= QFont::Bold, bold);
        // The faces are ours: the application's fonts carry the brand families.
        QStringList shipped;
        for (int id = 0; id < 4; ++id) shipped << QFontDatabase::applicationFontFamilies(id);
        QVERIFY2(shipped.contains(family), qPrintable(shipped.join(", ")));
    }
};

NUBILO_TEST_MAIN(TestFonts)
#include "tst_fonts.moc"
