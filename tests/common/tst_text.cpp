/*
 * Checks the zoru text helpers: trimming, Base64, CSV, JSON and XML reading, paths into JSON
 * values, log excerpts and a limit on repeated log lines. Most tests come in pairs: a slot ending
 * in _data fills a table, and Qt Test then runs the slot of the plain name once per row, which
 * fetches the columns by name. Small helpers turn trees, rows and byte strings into Qt types, so
 * that a failed comparison prints both sides. The reader tests pair rows exactly at a bound with
 * rows one past it, and also compare results with those of Boost's own readers. The log is opened
 * once before the first test, since some tests read back the lines that a failing call wrote.
 */
#include <QTest>

#include <boost/json.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "isolation.h"
#include "log.h"
#include "log_lines.h"
#include "excerpt.h"
#include "hostile_markup.h"
#include "text.h"

#ifdef __linux__
#include <link.h>
#endif

using namespace nubilo::test;
namespace json = boost::json;

// QTest::addColumn and QFETCH carry cells through Qt's meta-type system, which does not know
// std::string by itself; without this declaration the std::string columns below do not compile.
Q_DECLARE_METATYPE(std::string)

namespace {

// The length is passed along, so zero bytes survive: "a\0" of size 2 stays two bytes, where a
// plain C string would end after the "a".
QByteArray Bytes(const std::string& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// A tree as one line: {value}[name=tree;...].
QString Dump(const boost::property_tree::ptree& tree) {
    // Works by recursion, children in their stored order and repeated names kept, so two dumps
    // match only when values, names and order match. For example <r a="1"/> as read from XML gives
    // {}[r={}[<xmlattr>={}[a={1};];];]. A leaf has no brackets.
    QString out = "{" + QString::fromStdString(tree.data()) + "}";
    if (tree.empty()) return out;
    out += "[";
    for (const auto& [name, child] : tree) out += QString::fromStdString(name) + "=" + Dump(child) + ";";
    return out + "]";
}

// Why the reader refused the text, or empty when it read it; a refusal leaves the tree as it was.
template <typename Read>
QString Refusal(const std::string& text, Read read) {
    // The tree starts with the value "before" and no children, so a reader that stored anything
    // before it threw is noticed and reported as "tree changed" in place of its message. Other
    // exception types are not caught and fail the running test.
    boost::property_tree::ptree tree;
    tree.put_value("before");
    try {
        read(text, tree);
    } catch (const boost::property_tree::ptree_error& e) {
        if (tree.data() != "before" || !tree.empty()) return "tree changed";
        return QString::fromStdString(e.what());
    }
    return {};
}

// A refusal that left the tree as it was and, for text well formed up to its nesting, names the
// depth bound.
void VerifyDepthRefusal(const QString& refusal, bool well_formed) {
    // A failed QVERIFY returns from this helper only: the calling test is marked as failed but
    // goes on with its next statement. Malformed text may be refused for its syntax before the
    // nesting is reached, so its message is not checked.
    QVERIFY(!refusal.isEmpty());
    QVERIFY(refusal != "tree changed");
    if (well_formed) QVERIFY2(refusal.contains("nested deeper than 256 levels"), qPrintable(refusal));
}

// Rows as "field;field|field": fields cannot hold ";" or "|" in these cases.
QString Rows(const std::vector<std::vector<std::string>>& rows) {
    // For example {{"a","b"},{"c"}} becomes "a;b|c". An empty list and a list with one row of one
    // empty field both become "", which is why csvRowShapes compares the vectors themselves.
    QStringList out;
    for (const auto& row : rows) {
        QStringList fields;
        for (const auto& field : row) fields << QString::fromStdString(field);
        out << fields.join(';');
    }
    return out.join('|');
}

}  // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order they are
// declared. Because the class with Q_OBJECT lives in a .cpp file, the generated tst_text.moc has
// to be included at the end, after the class.
class TestText : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this slot once before the other tests. It has to come first because the tests
    // that use LogLines("text") look for lines written after the log was set up.
    void initTestCase() { zoru::Init("text.log"); }

    void trim_data() {
        QTest::addColumn<std::string>("text");
        QTest::addColumn<std::string>("trimmed");
        QTest::newRow("both ends") << std::string(" \t a b \n") << std::string("a b");
        // Together with the tab in the neighbouring rows this covers the six ASCII blanks: space,
        // \t, \n, \v, \f and \r.
        QTest::newRow("all six") << std::string("\v\f\r x\r\n") << std::string("x");
        QTest::newRow("only blanks") << std::string(" \t\n") << std::string();
        QTest::newRow("empty") << std::string() << std::string();
        // U+00A0 is the two bytes C2 A0 in UTF-8. A byte-wise trim that took A0 for a blank, as a
        // Latin-1 locale does, would leave half a character behind.
        QTest::newRow("no-break space kept")
            << std::string("\xC2\xA0x\xC2\xA0") << std::string("\xC2\xA0x\xC2\xA0");
        // The explicit lengths are needed, as the constructor from a plain literal stops at the
        // first zero byte. The zero is no blank, so trimming ends at it and it stays as the last
        // byte.
        QTest::newRow("zero byte kept") << std::string(" a\0 ", 4) << std::string("a\0", 2);
    }
    void trim() {
        QFETCH(std::string, text);
        QFETCH(std::string, trimmed);
        // The const reference selects the overload that returns the trimmed text. Further down the
        // non-const variable itself is passed, which selects the overload that trims in place.
        const std::string& constant = text;
        QCOMPARE(Bytes(zoru::Trim(constant)), Bytes(trimmed));
        QCOMPARE(Bytes(text), Bytes(constant));  // the copying form leaves its argument alone
        zoru::Trim(text);
        QCOMPARE(Bytes(text), Bytes(trimmed));
    }

    void prefixAndSuffix() {
        // An empty prefix or suffix matches every text, the empty one included. A pattern longer
        // than the text has to give false without a comparison running past the text's end.
        QVERIFY(zoru::StartsWith("abc", ""));
        QVERIFY(zoru::StartsWith("", ""));
        QVERIFY(zoru::StartsWith("abc", "ab"));
        QVERIFY(!zoru::StartsWith("ab", "abc"));
        QVERIFY(!zoru::StartsWith("abc", "b"));
        QVERIFY(zoru::EndsWith("abc", ""));
        QVERIFY(zoru::EndsWith("abc", "bc"));
        QVERIFY(!zoru::EndsWith("ab", "abc"));
        QVERIFY(!zoru::EndsWith("abc", "ab"));
    }

    void chinese_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("chinese");
        QTest::newRow("middle") << "abc中def" << true;
        // The accepted range is U+4E00 to U+9FA5, both ends included, which is E4 B8 80 to E9 BE
        // A5 in UTF-8. These two rows hold the ends themselves, while the rows for U+3400 and
        // U+9FA6 lie outside.
        QTest::newRow("first of range") << "一" << true;
        QTest::newRow("last of range") << "龥" << true;
        QTest::newRow("ascii") << "hello" << false;
        QTest::newRow("accents") << "café naïve" << false;
        QTest::newRow("below range") << "㐀" << false;      // U+3400
        QTest::newRow("above range") << "\u9FA6" << false;  // U+9FA6
        // Kana also take three bytes each (ひ is E3 81 B2), so the length of a sequence is not
        // enough to call it Chinese; the code point decides.
        QTest::newRow("japanese kana") << "ひらがな" << false;
        QTest::newRow("empty") << "" << false;
    }
    void chinese() {
        QFETCH(QString, text);
        QFETCH(bool, chinese);
        QCOMPARE(zoru::IsContainChineseCharacter(text.toStdString()), chinese);
    }

    void chineseInBrokenUtf8() {
        // A stray lead byte right before a valid character does not hide it.
        QVERIFY(
            zoru::IsContainChineseCharacter("\xE4"
                                            "\xE4\xB8\xAD"));
        // A character cut off after two of its three bytes does not count, and the search has to
        // stop at the end of the text instead of looking for the third byte. The next case has
        // continuation bytes without a lead, then a lead without continuation.
        QVERIFY(!zoru::IsContainChineseCharacter("\xE4\xB8"));
        QVERIFY(!zoru::IsContainChineseCharacter("\xB8\xAD\xE4"));
    }

    void base64Encode_data() {
        QTest::addColumn<std::string>("data");
        QTest::addColumn<std::string>("encoded");
        QTest::newRow("three") << std::string("abc") << std::string("YWJj");
        QTest::newRow("two") << std::string("ab") << std::string("YWI=");
        QTest::newRow("one") << std::string("a") << std::string("YQ==");
        QTest::newRow("empty") << std::string() << std::string();
        // The bytes FF 00 FB give "/wD7", and the single EF left over gives "7w==". The row uses
        // both "/" and padding, and shows that neither a zero byte nor the sign of a char disturbs
        // the result.
        QTest::newRow("high and zero bytes") << std::string("\xFF\x00\xFB\xEF", 4) << std::string("/wD77w==");
        std::string long_text;
        // "xxx" encodes to "eHh4", so 99 characters are 33 groups and 132 output characters
        // without padding. That is longer than the 64 or 76 columns at which some encoders break
        // lines.
        for (int i = 0; i < 33; ++i) long_text += "eHh4";
        QTest::newRow("long, no line breaks") << std::string(99, 'x') << long_text;
    }
    void base64Encode() {
        QFETCH(std::string, data);
        QFETCH(std::string, encoded);
        const auto result = zoru::Base64Encode(data);
        // QVERIFY leaves the test on failure, so the dereferences below only run when there is a
        // result.
        QVERIFY(result.has_value());
        QCOMPARE(*result, encoded);
        QCOMPARE(Bytes(*zoru::Base64Decode(*result)), Bytes(data));
    }

    void base64Decode_data() {
        QTest::addColumn<std::string>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<std::string>("decoded");
        QTest::newRow("three") << std::string("YWJj") << true << std::string("abc");
        QTest::newRow("two") << std::string("YWI=") << true << std::string("ab");
        QTest::newRow("one") << std::string("YQ==") << true << std::string("a");
        // Three characters carry 18 bits: two whole bytes, "ab", and two spare bits. The spare
        // bits are dropped, even though here they are 01 and not zero.
        QTest::newRow("unpadded") << std::string("YWJ") << true << std::string("ab");
        QTest::newRow("empty") << std::string() << true << std::string();
        // Every "=" counts, wherever it stands: YQ=j decodes as YQAj, then one byte goes.
        QTest::newRow("inner padding") << std::string("YQ=j") << true << std::string("a\0", 2);
        // One character carries six bits, too few for a byte. The same holds for the fifth
        // character in the next row, and there the whole text is refused; the "abc" already
        // decoded is not returned.
        QTest::newRow("single character") << std::string("Y") << false << std::string();
        QTest::newRow("five characters") << std::string("YWJjZ") << false << std::string();
        QTest::newRow("line break") << std::string("YWJj\nYWJj") << false << std::string();
        QTest::newRow("url alphabet") << std::string("YW-j") << false << std::string();
        QTest::newRow("space") << std::string("YW Jj") << false << std::string();
        QTest::newRow("high byte") << std::string("YW\xC3\xA9") << false << std::string();
        QTest::newRow("only padding") << std::string("====") << false << std::string();
        // The length 4 keeps the text from ending at the zero byte, so the decoder really sees a
        // character outside the alphabet in the third place.
        QTest::newRow("zero byte") << std::string("YW\0j", 4) << false << std::string();
    }
    void base64Decode() {
        QFETCH(std::string, text);
        QFETCH(bool, ok);
        QFETCH(std::string, decoded);
        const auto result = zoru::Base64Decode(text);
        QCOMPARE(result.has_value(), ok);
        // A refused text has no value to dereference, so the decoded column of such rows is only a
        // filler.
        if (ok) QCOMPARE(Bytes(*result), Bytes(decoded));
    }

    void base64DecodeFailureIsLogged() {
        QVERIFY(!zoru::Base64Decode("Y"));
        const QStringList lines = LogLines("text");
        // Checked first because last() on an empty list is not allowed. The last line is the one
        // wanted, since earlier rows have already made the decoder fail.
        QVERIFY(!lines.isEmpty());
        QVERIFY(lines.last().contains("|error|Base64Decode异常："));
    }

    void csv_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("rows");
        // A comma splits when an even number of quotes follows it. Here the first comma has two
        // quotes after it and splits, the second has one and stays in the field, and the third has
        // none and splits.
        QTest::newRow("quoted comma") << QByteArray("a,\"b,c\",d") << "a;\"b,c\";d";
        // A comma at the end opens one more field, which is empty: "a,b," has three fields and a
        // lone "," has two.
        QTest::newRow("trailing comma") << QByteArray("a,b,") << "a;b;";
        QTest::newRow("two trailing commas") << QByteArray("a,,") << "a;;";
        QTest::newRow("only a comma") << QByteArray(",") << ";";
        QTest::newRow("empty line between") << QByteArray("x\n\ny") << "x||y";
        QTest::newRow("empty text") << QByteArray() << "";
        // \r\n and \n\r each count as one break, while the same character twice counts as two and
        // leaves an empty row between, as the next row shows.
        QTest::newRow("crlf and lfcr") << QByteArray("a\r\nb\n\rc") << "a|b|c";
        QTest::newRow("cr cr is two breaks") << QByteArray("a\r\rb") << "a||b";
        // A break ends its row and does not open another at the end of the text. So "a,b\n" is one
        // row, and "\n\n" below is two rows of one empty field each, joined as "|".
        QTest::newRow("break at the end") << QByteArray("a,b\n") << "a;b";
        QTest::newRow("only a break") << QByteArray("\n") << "";
        QTest::newRow("two breaks") << QByteArray("\n\n") << "|";
        // The parser neither trims blanks nor removes or unescapes quotes; a caller gets a field
        // with the quotes it was written with.
        QTest::newRow("fields kept as they stand") << QByteArray(" a , \"\"b\"\" ") << " a ; \"\"b\"\" ";
        // Only the quotes after a comma count: an odd number keeps it, whatever stands before.
        QTest::newRow("unbalanced quote") << QByteArray("a,\"b,c") << "a,\"b;c";
        // The first comma has two quotes after it, so it splits, although a quote was opened
        // before it. The second has one quote after it, so it stays. The result is the two fields
        // "a and b",c" with their quotes.
        QTest::newRow("odd quotes after") << QByteArray("\"a,b\",c\"") << "\"a;b\",c\"";
        QTest::newRow("zero byte in a field") << QByteArray("a\0b,c", 5) << QString("a") + QChar(0) + "b;c";
    }
    void csv() {
        QFETCH(QByteArray, text);
        QFETCH(QString, rows);
        // The length is passed next to the pointer, so a zero byte is ordinary content and does
        // not end the text.
        const auto parsed = zoru::ParseCsv(text.constData(), static_cast<unsigned>(text.size()));
        QCOMPARE(Rows(parsed), rows);
    }

    void csvRowShapes() {
        // The joined form above cannot tell one empty row from none.
        QCOMPARE(zoru::ParseCsv("", 0), (std::vector<std::vector<std::string>>{{""}}));
        // A null pointer is accepted with length 0 and gives the same as empty text: one row with
        // one empty field, not an empty list.
        QCOMPARE(zoru::ParseCsv(nullptr, 0), (std::vector<std::vector<std::string>>{{""}}));
        QCOMPARE(zoru::ParseCsv("x\n\ny", 4), (std::vector<std::vector<std::string>>{{"x"}, {""}, {"y"}}));
        // Only `length` bytes are read.
        QCOMPARE(zoru::ParseCsv("a,b\nc", 3), (std::vector<std::vector<std::string>>{{"a", "b"}}));
    }

    void ptreeToString() {
        boost::property_tree::ptree tree;
        tree.put("cmd", "quit");
        // A property tree stores text, so the number and the flag come out as the quoted strings
        // "42" and "true". A reader of this JSON must not expect a number or a boolean.
        tree.put("gameId", 42);
        tree.put("flag", true);
        tree.put("inner.name", "中文");
        const std::string text = zoru::PtreeToString(tree);
        QCOMPARE(QString::fromStdString(text),
                 "{\n    \"cmd\": \"quit\",\n    \"gameId\": \"42\",\n    \"flag\": \"true\",\n"
                 "    \"inner\": {\n        \"name\": \"中文\"\n    }\n}\n");

        // A node with both a value and a child has no form in JSON. The writer's exception does
        // not reach the caller: the result is an empty string and an error line in the log.
        boost::property_tree::ptree mixed;
        mixed.put_value("value");
        mixed.put("child", "x");
        QCOMPARE(zoru::PtreeToString(mixed), std::string());
        QVERIFY(LogLines("text").last().contains("|error|PtreeToString: "));
    }

    void parseJson_data() {
        QTest::addColumn<std::string>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("object") << std::string(R"({"a":{"b":1}})") << true;
        QTest::newRow("scalar") << std::string("7") << true;
        QTest::newRow("empty") << std::string() << false;
        QTest::newRow("truncated") << std::string(R"({"a":)") << false;
        QTest::newRow("comment") << std::string("{} // x") << false;
        QTest::newRow("trailing comma") << std::string("[1,2,]") << false;
        // C3 opens a two-byte character and needs a byte from 80 to BF next; 28 is "(". The text
        // is refused for its encoding although its quotes match.
        QTest::newRow("invalid utf-8") << std::string("\"\xC3\x28\"") << false;
        QTest::newRow("garbage after") << std::string("{}x") << false;
        // ParseJson accepts 32 levels, far fewer than ReadJsonTree, which goes by kMaxJsonDepth.
        // Text that one of them reads may therefore be too deep for the other.
        QTest::newRow("32 levels") << std::string(32, '[') + std::string(32, ']') << true;
        QTest::newRow("33 levels") << std::string(33, '[') + std::string(33, ']') << false;
        QTest::newRow("deep garbage") << std::string(100000, '[') << false;
        // The loop starts at 1 because the first 0 is already there, so the array holds exactly
        // kMaxParsedNodes numbers. This passes and one more is refused, so the enclosing array
        // does not use up a place itself.
        std::string values = "[0";
        for (int i = 1; i < zoru::kMaxParsedNodes; ++i) values += ",0";
        QTest::newRow("values at the node limit") << values + "]" << true;
        QTest::newRow("values past the node limit") << values + ",0]" << false;
    }
    void parseJson() {
        QFETCH(std::string, text);
        QFETCH(bool, valid);
        // A null value is the sign of a refusal. The valid text "null" would give the same result,
        // so it cannot be used as a row here.
        QCOMPARE(!zoru::ParseJson(text).is_null(), valid);
    }

    // Outside text reaches a property tree only through this reader, whose depth is bounded
    // before the tree's recursive reader runs.
    void readJsonTree_data() {
        QTest::addColumn<std::string>("text");
        QTest::addColumn<bool>("read");
        // Repeats the opening part, puts the inner text in the middle and repeats the closing
        // part: nested(2, "[", "1", "]") is "[[1]]". An empty close leaves the nesting open.
        const auto nested = [](int depth, const std::string& open, const std::string& inner,
                               const std::string& close) {
            std::string text;
            for (int i = 0; i < depth; ++i) text += open;
            text += inner;
            for (int i = 0; i < depth; ++i) text += close;
            return text;
        };
        const int limit = zoru::kMaxJsonDepth;
        QTest::newRow("arrays at the limit") << nested(limit, "[", "1", "]") << true;
        QTest::newRow("arrays past the limit") << nested(limit + 1, "[", "1", "]") << false;
        QTest::newRow("objects at the limit") << nested(limit, R"({"a":)", "1", "}") << true;
        QTest::newRow("objects past the limit") << nested(limit + 1, R"({"a":)", "1", "}") << false;
        QTest::newRow("200,000 open arrays") << std::string(200000, '[') << false;
        QTest::newRow("100,000 open objects") << nested(100000, R"({"a":)", "", "") << false;
        // Brackets inside a string are content. These 1000 are well past the depth bound, so
        // counting them would refuse a document that is one level deep.
        QTest::newRow("brackets in a string") << "{\"a\":\"" + std::string(1000, '[') + "\"}" << true;
        // The string begins with an escaped quote. If that quote were taken for the end of the
        // string, the 1000 braces behind it would count as nesting.
        QTest::newRow("escaped quote keeps the string open")
            << "{\"a\":\"\\\"" + std::string(1000, '{') + "\"}" << true;
        // If closers could take the depth below zero, it would start from -1000, and 257 openers
        // would only bring it to -743, far under the bound of 256 levels.
        QTest::newRow("closers first do not make room")
            << std::string(1000, ']') + nested(limit + 1, "[", "", "]") << false;
        std::string values = "[0";
        for (int i = 1; i < zoru::kMaxParsedNodes; ++i) values += ",0";
        QTest::newRow("values at the node limit") << values + "]" << true;
        QTest::newRow("values past the node limit") << values + ",0]" << false;
        // The inner array alone already holds as many values as are allowed, so the one further
        // member is too much. The count runs over the whole document, not per container.
        QTest::newRow("members past the node limit") << "{\"a\":" + values + "],\"b\":1}" << false;
        // Three times as many commas as the node limit, all inside one string: they are a single
        // value and must not be counted as separators.
        QTest::newRow("commas in a string") << "[\"" + std::string(3 * zoru::kMaxParsedNodes, ',') + "\"]" << true;
        QTest::newRow("not JSON") << std::string("uid=5") << false;
    }
    void readJsonTree() {
        QFETCH(std::string, text);
        QFETCH(bool, read);
        boost::property_tree::ptree tree;
        bool refused = false;
        try {
            zoru::ReadJsonTree(text, tree);
        } catch (const boost::property_tree::ptree_error&) {
            refused = true;
        }
        QCOMPARE(!refused, read);
    }

    // The unwinder looks a code address up in the program's table of unwind entries by start
    // address. An entry covering no bytes (an empty function part) hides an entry that starts at
    // its address, and an exception through that code, the readers' refusals among them, then ends
    // the program instead of reaching its handler.
    void unwindTableHasNoEmptyEntries() {
#ifdef __linux__
        const unsigned char* header = nullptr;
        // The callback is a captureless lambda, so the address of header travels through the void
        // pointer. A non-zero return ends the walk after the first object, and the pointer stays
        // null if that one has no such segment.
        dl_iterate_phdr(
            [](dl_phdr_info* info, size_t, void* found) {
                for (int i = 0; i < info->dlpi_phnum; ++i) {
                    if (info->dlpi_phdr[i].p_type == PT_GNU_EH_FRAME)
                        *static_cast<const unsigned char**>(found) = reinterpret_cast<const unsigned char*>(
                            info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
                }
                return 1;  // the program itself comes first
            },
            &header);
        QVERIFY(header);
        // Copies the four bytes instead of reading through an int pointer, so the read is valid
        // whatever the alignment of the address.
        const auto word = [](const unsigned char* at) {
            int32_t value;
            std::memcpy(&value, at, sizeof value);
            return value;
        };
        // Version 1, a 4-byte pointer to the entries, a 4-byte count, then pairs of 4-byte offsets
        // from the header: where the code starts, where its entry is.
        QCOMPARE(int(header[0]), 1);
        // The arithmetic below holds only for this layout of offsets and count. A table written
        // another way fails here instead of being read as if it had these fields.
        QCOMPARE(header[1] & 0x0f, 0x0b);
        QCOMPARE(int(header[2]), 0x03);
        QCOMPARE(int(header[3]), 0x3b);
        const int32_t count = word(header + 8);
        // A program with this many functions has far more entries than that. The floor keeps the
        // test from passing on a nearly empty or misread table, where the loop would find nothing.
        QVERIFY(count > 100);
        QStringList empty;
        for (int32_t i = 0; i < count; ++i) {
            // The pairs start after 12 bytes: four single bytes, the pointer and the count. Each
            // takes eight bytes, so pair 2 is at 12 + 16 = 28.
            const unsigned char* row = header + 12 + 8 * i;
            const unsigned char* start = header + word(row);
            const unsigned char* entry = header + word(row + 4);
            // The entry's own start (relative to where it is written), then its length in bytes.
            QCOMPARE(static_cast<const void*>(entry + 8 + word(entry + 8)), static_cast<const void*>(start));
            // Empty entries are collected rather than failing at the first, so that one run lists
            // all their addresses. The comparison before it has shown that the entry is laid out
            // as assumed, so the length is read from the right place.
            if (word(entry + 12) == 0) empty << QString::asprintf("%p", static_cast<const void*>(start));
        }
        QVERIFY2(empty.isEmpty(), qPrintable("entries covering no bytes at " + empty.join(", ")));
#else
        QSKIP("the table is read as Linux programs have it");
#endif
    }

    void readXmlTree_data() {
        QTest::addColumn<std::string>("text");
        QTest::addColumn<bool>("read");
        const auto nested = [](int depth, const std::string& open, const std::string& close) {
            std::string text;
            for (int i = 0; i < depth; ++i) text += open;
            for (int i = 0; i < depth; ++i) text += close;
            return text;
        };
        // XML and JSON share one depth bound, although the name of the constant speaks of JSON.
        const int limit = zoru::kMaxJsonDepth;
        QTest::newRow("elements at the limit") << nested(limit, "<a>", "</a>") << true;
        QTest::newRow("elements past the limit") << nested(limit + 1, "<a>", "</a>") << false;
        // Both attribute values hold a ">" and one holds "/>". Inside quotes these neither end the
        // tag nor close the element, so each tag still opens a level.
        QTest::newRow("with attributes past the limit") << nested(limit + 1, "<a b='>' c=\"/>\">", "</a>") << false;
        QTest::newRow("100,000 open elements") << nested(100000, "<a>", "") << false;
        // With an empty close the helper writes one more sibling than the depth bound allows
        // levels, each closed at once. The document is only two levels deep and has to be read.
        QTest::newRow("self-closed do not nest") << "<r>" + nested(limit + 1, "<a/>", "") + "</r>" << true;
        QTest::newRow("tags in a comment") << "<r><!--" + nested(1000, "<a>", "") + "--></r>" << true;
        QTest::newRow("tags in a section") << "<r><![CDATA[" + nested(1000, "<a>", "") + "]]></r>" << true;
        QTest::newRow("tags in a declaration")
            << "<!DOCTYPE r [<!-- " + nested(1000, "<a>", "") + " -->]><r/>" << true;
        QTest::newRow("closers first do not make room")
            << std::string(1000, '<') + "/a>" + nested(limit + 1, "<a>", "</a>") << false;
        std::string elements = "<r>";
        // The loop makes one element fewer than the limit because <r> counts as a node too. One
        // more <e/> then goes past it. The JSON rows differ here: their outer array is not
        // counted.
        for (int i = 1; i < zoru::kMaxParsedNodes; ++i) elements += "<e/>";
        QTest::newRow("elements at the node limit") << elements + "</r>" << true;
        QTest::newRow("elements past the node limit") << elements + "<e/></r>" << false;
        // Comments become nodes of the tree as well, so a document with a single element can still
        // pass the limit through them.
        QTest::newRow("comments past the node limit")
            << "<r>" + nested(zoru::kMaxParsedNodes + 1, "<!---->", "") + "</r>" << false;
        QTest::newRow("not XML") << std::string("<r>") << false;
        // No document needs entities: a document type that declares one is refused, however
        // little its references expand to.
        const std::string entity = "<!DOCTYPE r [<!ENTITY e \"" + std::string(4000, 'x') + "\">]>";
        // 1000 references to a text of 4000 characters would expand to 4,000,000 characters out of
        // a document of about 7,000; the next row doubles that.
        QTest::newRow("entities within the text bound")
            << entity + "<r>" + RepeatText("&e;", 1000) + "</r>" << false;
        QTest::newRow("entities past the text bound") << entity + "<r>" + RepeatText("&e;", 2000) + "</r>" << false;
        // The reader gets the text a piece at a time; a token that takes in pieces without end
        // (a start tag of many attributes, compared pairwise) is refused.
        const int most_token = zoru::kMaxXmlTokenChars;
        QTest::newRow("a text at the token bound") << "<r>" + std::string(most_token - 16, 't') + "</r>" << true;
        QTest::newRow("a text of 1 MiB") << "<r>" + std::string(1 << 20, 't') + "</r>" << false;
        QTest::newRow("a comment of 1 MiB") << "<r><!--" + std::string(1 << 20, 't') + "--></r>" << false;
        // 35 texts of 30,000 characters are 1,050,000 together, slightly more than the 1 MiB
        // refused above as one text. The bound is on a single token, not on the size of the
        // document.
        QTest::newRow("texts of 1 MiB in pieces") << "<r>" + RepeatText("<t>" + std::string(30000, 't') + "</t>", 35) + "</r>"
                                                 << true;
        // The attributes run from a0 to the limit itself, one more than allowed. Their names
        // differ, as XML requires, so the text is well formed and only its size is a reason to
        // refuse it.
        QTest::newRow("attributes past the node limit")
            << "<r " + [] {
                   std::string attributes;
                   for (int i = 0; i <= zoru::kMaxParsedNodes; ++i) attributes += "a" + std::to_string(i) + "='' ";
                   return attributes;
               }() + "/>"
            << false;
    }
    void readXmlTree() {
        QFETCH(std::string, text);
        QFETCH(bool, read);
        boost::property_tree::ptree tree;
        bool refused = false;
        try {
            zoru::ReadXmlTree(text, tree);
        } catch (const boost::property_tree::ptree_error&) {
            refused = true;
        }
        QCOMPARE(!refused, read);
    }

    // On valid text the readers make what the library's own readers make of it, so their callers
    // read the same values.
    void sameTreeAsTheLibrary_data() {
        QTest::addColumn<bool>("xml");
        QTest::addColumn<std::string>("text");
        // The rows take in what Boost's reader keeps by default: comments become <xmlcomment>
        // children and white space around text is not trimmed. Callers may rely on either, so the
        // trees have to agree in both.
        const std::pair<const char*, std::string> xml[] = {
            {"attributes, comment, empty element", "<r a=\"1\" b='x y'><c>t</c><!-- note --><d/></r>"},
            {"declaration, white space and references",
             "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<r>\n  <k>  W  </k>\n  <k>A&amp;B &lt;&#x4E2D;&#25991;</k>\n</r>\n"},
            {"section inside text", "<r>x<![CDATA[ <y> ]]>z</r>"},
            {"text around a child", "<r> a <c/> b </r>"},
            {"comments outside the element", "<!-- top --><r/><!--end-->"},
            {"document type and instructions", "<!DOCTYPE r><?pi data?><r><?p x?>t</r>"},
            {"prefixed names", "<x:r xmlns:x=\"urn:a\" x:y=\"1\"><x:c/></x:r>"},
            {"byte order mark", "\xEF\xBB\xBF<r>bom</r>"},
            {"references in an attribute", "<r a=\"&quot;&apos;&amp;&gt;\"/>"},
            {"white space only", "<r>   </r>"},
            {"white space section", "<r><![CDATA[  ]]>  <c/></r>"},
            {"the key layout", "<Info><instruction_keys><k><key_content>  Shift\n </key_content>"
                               "<value_content> 跑 </value_content></k><k><key_color>#FFC000</key_color></k>"
                               "</instruction_keys></Info>"},
            {"repeated names in order", "<r><a>1</a><b/><a>2</a></r>"},
        };
        for (const auto& [name, text] : xml) QTest::newRow(QByteArray("xml: ") + name) << true << text;
        // Inside this function the name json now means this array and hides the alias for
        // boost::json. The test function below uses the alias again.
        const std::pair<const char*, std::string> json[] = {
            {"numbers as written, repeated member", "{\"a\":1.50,\"b\":[true,null,\"x\",false],\"a\":{\"c\":-0e3}}"},
            {"top-level string", "\"top\""},
            {"empty array with space", " [ ] "},
            {"escapes and an empty name", "{\"k\":\"\\u4e2d\\n\\\"\\/\",\"\":{}}"},
            {"numbers past 64 bits", "[18446744073709551616,-9223372036854775809,1E+2,9223372036854775807]"},
            {"top-level number", "7"},
            {"nested service reply", "{\"returnCode\":\"000000\",\"resultData\":{\"list\":[{\"id\":1,\"n\":\"中\"},{\"id\":2}]}}"},
        };
        for (const auto& [name, text] : json) QTest::newRow(QByteArray("json: ") + name) << false << text;
    }
    void sameTreeAsTheLibrary() {
        QFETCH(bool, xml);
        QFETCH(std::string, text);
        boost::property_tree::ptree expected;
        boost::property_tree::ptree tree;
        std::istringstream in(text);
        if (xml) {
            boost::property_tree::read_xml(in, expected);
            // There is no handler here or in the JSON branch: a refusal of valid text leaves the
            // test as an exception and fails it.
            zoru::ReadXmlTree(text, tree);
        } else {
            boost::property_tree::read_json(in, expected);
            zoru::ReadJsonTree(text, tree);
            // ParseJson builds a Boost.JSON value and not a property tree, so it is compared with
            // that library's own parser, by the serialized text. The tree keeps numbers as they
            // were written, such as 1.50, while this value holds them as numbers.
            QCOMPARE(json::serialize(zoru::ParseJson(text)), json::serialize(json::parse(text)));
        }
        QCOMPARE(Dump(tree), Dump(expected));
    }

    // Nesting hidden behind any text a reader might skip is still counted, by the reader that
    // builds the tree: the reader stops there (at the depth bound when the text is XML up to it).
    void xmlDeepBehindSkippedText_data() {
        QTest::addColumn<std::string>("text");
        QTest::addColumn<bool>("wellFormed");  // up to the nesting: refused for the depth then
        for (const HostileMarkup& row : DeepBehindSkippedMarkup())
            QTest::newRow(row.name.c_str()) << row.text << row.well_formed;
    }
    void xmlDeepBehindSkippedText() {
        QFETCH(std::string, text);
        QFETCH(bool, wellFormed);
        // The lambda gives the reader the shape Refusal calls, with the text first and the tree
        // second. Refusal then yields the message, or "tree changed", and VerifyDepthRefusal
        // judges it.
        VerifyDepthRefusal(Refusal(text, [](const std::string& t, auto& tree) { zoru::ReadXmlTree(t, tree); }), wellFormed);
    }

    // References that would expand past the text cost what a valid document of the same size
    // costs, and are refused.
    void xmlExpansionCost_data() {
        QTest::addColumn<std::string>("text");
        for (const auto& [name, text] : ExpandingMarkup()) QTest::newRow(name.c_str()) << text;
    }
    void xmlExpansionCost() {
        QFETCH(std::string, text);
        const auto read = [](const std::string& t) {
            boost::property_tree::ptree tree;
            zoru::ReadXmlTree(t, tree);
        };
        // The yardstick is a valid document of the same size read on the same machine, so the test
        // needs no fixed number of milliseconds. It is built before the measurement, which keeps
        // the cost of building it out of the figure.
        const std::string valid = KeyLayoutOfSize(text.size());
        const Cost valid_cost = Measure([&] { read(valid); });
        QString refusal;
        const Cost cost = Measure([&] {
            refusal = Refusal(text, [](const std::string& t, auto& tree) { zoru::ReadXmlTree(t, tree); });
        });
        // Printed before the checks, so the figures are in the output also when one of them fails
        // and ends the test.
        qInfo("%zu bytes: %lld ms, +%ld KiB (valid: %lld ms, +%ld KiB): %s", text.size(), cost.ms,
              cost.peak_added_kib, valid_cost.ms, valid_cost.peak_added_kib, qPrintable(refusal));
        QVERIFY(!refusal.isEmpty());
        QVERIFY(refusal != "tree changed");
        QVERIFY(WithinCostOf(cost, valid_cost));
    }

    // A document type without entities is still read, as are a byte-order mark and CRLF line ends.
    void xmlKeptForms_data() {
        QTest::addColumn<std::string>("text");
        QTest::addColumn<std::string>("value");
        QTest::newRow("document type with attributes")
            << std::string("<!DOCTYPE Info [<!ATTLIST k a CDATA \"1\">]><Info><k>v</k></Info>")
            << std::string("v");
        QTest::newRow("external document type")
            << std::string("<!DOCTYPE Info SYSTEM \"k.dtd\"><Info><k>v</k></Info>") << std::string("v");
        QTest::newRow("byte-order mark and CRLF")
            << std::string("\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<Info>\r\n<k>a&amp;b</k>\r\n</Info>\r\n")
            << std::string("a&b");
    }
    void xmlKeptForms() {
        QFETCH(std::string, text);
        QFETCH(std::string, value);
        boost::property_tree::ptree tree;
        zoru::ReadXmlTree(text, tree);
        // get throws when the path is missing, so this line checks both that Info/k exists and
        // that its text is right, with "&amp;" already turned into "&".
        QCOMPARE(tree.get<std::string>("Info.k"), value);
    }

    // A leading byte-order mark is read on every JSON road, as read_json read it; what it refused
    // stays refused.
    void jsonByteOrderMark_data() {
        QTest::addColumn<std::string>("text");
        QTest::addColumn<bool>("read");
        const std::string bom = "\xEF\xBB\xBF";
        const std::string reply = R"({"returnCode":"000000","resultData":{"n":1}})";
        QTest::newRow("before a reply") << bom + reply << true;
        // After the mark come a line break and spaces as in any other JSON text; the brace need
        // not follow at once.
        QTest::newRow("before a pretty reply") << bom + "\r\n{\r\n  \"returnCode\" : \"000000\"\r\n}\r\n" << true;
        // Only a single whole mark at the very start is skipped. A second one, one after a space,
        // one at the end or the first two of its three bytes are stray characters and make the
        // text invalid.
        QTest::newRow("two marks") << bom + bom + reply << false;
        QTest::newRow("after white space") << " " + bom + reply << false;
        QTest::newRow("at the end") << reply + bom << false;
        QTest::newRow("inside a value") << std::string("{\"a\":") + bom + "1}" << false;
        QTest::newRow("half a mark") << "\xEF\xBB" + reply << false;
        QTest::newRow("only a mark") << bom << false;
    }
    void jsonByteOrderMark() {
        QFETCH(std::string, text);
        QFETCH(bool, read);
        // Refusal is empty only after a successful read. Here "tree changed" would count as not
        // read too; this test asks only whether the text is accepted.
        QCOMPARE(
            Refusal(text, [](const std::string& t, auto& tree) { zoru::ReadJsonTree(t, tree); }).isEmpty(),
            read);
        QCOMPARE(!zoru::ParseJson(text).is_null(), read);
        // The library's own reader, the earlier one, agrees.
        const auto library = [](const std::string& t, auto& tree) {
            std::istringstream in(t);
            boost::property_tree::read_json(in, tree);
        };
        QCOMPARE(Refusal(text, library).isEmpty(), read);
    }

    void jsonDeepBehindSkippedText_data() {
        QTest::addColumn<std::string>("text");
        QTest::addColumn<bool>("wellFormed");
        const int deep = 100000;
        // Each construct stands in an array in front of the deep nesting, where a scanner that
        // misreads it would lose count. In "\\" the second backslash is the escaped one, so the
        // next quote ends the string; taking that quote for content would hide the 100,000
        // brackets behind it.
        const std::pair<const char*, std::string> valid[] = {
            {"escaped quote in a string", "\"\\\"[{\""},
            {"escaped backslash before a quote", "\"\\\\\""},
            {"brackets in a member name", "{\"[[{\":\"]\"}"},
            {"escaped bracket", "\"\\u005b\\u007b\""},
            {"numbers", "-1.5e3,0,1E+2"},
            {"literals", "true,false,null"},
            {"empty containers", "[],{},[[]]"},
        };
        const std::pair<const char*, std::string> invalid[] = {
            {"comment", "/* [ */"},
            {"unterminated string", "\"abc"},
            {"invalid UTF-8", "\"\xff\""},
            {"closers first", "]]]}}}"},
            {"single quotes", "'['"},
        };
        // Makes three texts of each construct: arrays left open, the same arrays closed, and
        // nested objects. With a depth of 2 the last is {"x":[construct],"a":{"a":{1}}}. The 1 in
        // the middle is no valid member, but the depth bound is met long before it.
        const auto add = [&](const char* name, const std::string& construct, bool well_formed) {
            const std::string open = "[" + construct + "," + std::string(deep, '[');
            // The array around the construct is one more level than deep, hence deep + 1 closers
            // here and, for the outer object, in the next row.
            QTest::newRow(QByteArray(name) + ", never closed") << open << well_formed;
            QTest::newRow(QByteArray(name) + ", closed") << open + std::string(deep + 1, ']') << well_formed;
            QTest::newRow(QByteArray(name) + ", in objects")
                << "{\"x\":[" + construct + "]," + RepeatText("\"a\":{", deep) + "1" + std::string(deep + 1, '}')
                << well_formed;
        };
        for (const auto& [name, construct] : valid) add(name, construct, true);
        for (const auto& [name, construct] : invalid) add(name, construct, false);
    }
    void jsonDeepBehindSkippedText() {
        QFETCH(std::string, text);
        QFETCH(bool, wellFormed);
        VerifyDepthRefusal(Refusal(text, [](const std::string& t, auto& tree) { zoru::ReadJsonTree(t, tree); }), wellFormed);
        // The second JSON reader has to refuse the same texts; it reports by a null value and
        // gives no message to check.
        QVERIFY(zoru::ParseJson(text).is_null());
    }

    void getJsonValue_data() {
        QTest::addColumn<QString>("doc");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("asString");
        QTest::addColumn<int>("asInt");
        QTest::addColumn<qint64>("asInt64");
        QTest::addColumn<int>("arraySize");
        // The fallbacks "dflt", -1 and -64 do not occur as values in the documents, so a result
        // shows whether it was found or replaced. The variable has the exact type of the column,
        // which Qt Test checks for each cell.
        const qint64 d64 = -64;
        QTest::newRow("string leaf") << R"({"a":{"b":"x"}})"
                                     << "a.b"
                                     << "x" << -1 << d64 << 0;
        QTest::newRow("a is null") << R"({"a":null})"
                                   << "a.b"
                                   << "dflt" << -1 << d64 << 0;
        QTest::newRow("no member a") << R"({"z":1})"
                                     << "a.b"
                                     << "dflt" << -1 << d64 << 0;
        QTest::newRow("null leaf") << R"({"a":{"b":null}})"
                                   << "a.b"
                                   << "dflt" << -1 << d64 << 0;
        QTest::newRow("float leaf") << R"({"a":{"b":1.5}})"
                                    << "a.b"
                                    << "dflt" << -1 << d64 << 0;
        // Values are not converted between kinds: the text "7" is no integer, and the integer 7 in
        // the next row is no string. Either way the caller gets the fallback.
        QTest::newRow("string seven") << R"({"a":{"b":"7"}})"
                                      << "a.b"
                                      << "7" << -1 << d64 << 0;
        QTest::newRow("int leaf") << R"({"a":{"b":7}})"
                                  << "a.b"
                                  << "dflt" << 7 << qint64(7) << 0;
        // 4294967297 is 2^32 + 1. Read as int it keeps the low 32 bits, which gives 1 and not the
        // fallback; a caller that may meet larger numbers has to ask for int64_t.
        QTest::newRow("int low 32 bits") << R"({"n":4294967297})"
                                         << "n"
                                         << "dflt" << 1 << qint64(4294967297) << 0;
        // This is 2^64 - 1, which Boost.JSON holds as an unsigned number. It does not count as a
        // signed integer, so both integer forms return their fallback.
        QTest::newRow("unsigned above int64") << R"({"n":18446744073709551615})"
                                              << "n"
                                              << "dflt" << -1 << d64 << 0;
        QTest::newRow("array leaf") << R"({"a":[1,"x",null]})"
                                    << "a"
                                    << "dflt" << -1 << d64 << 3;
        // The path is split at the dots and empty names count: "." names the member "" inside the
        // member "". The empty path in the next row is a single empty name, so it does not stand
        // for the root.
        QTest::newRow("empty name") << R"({"":{"":"e"}})"
                                    << "."
                                    << "e" << -1 << d64 << 0;
        QTest::newRow("empty path") << R"({"":5})"
                                    << ""
                                    << "dflt" << 5 << qint64(5) << 0;
        QTest::newRow("null root") << "null"
                                   << "a"
                                   << "dflt" << -1 << d64 << 0;
    }
    void getJsonValue() {
        QFETCH(QString, doc);
        QFETCH(QString, path);
        QFETCH(QString, asString);
        QFETCH(int, asInt);
        QFETCH(qint64, asInt64);
        QFETCH(int, arraySize);
        const json::value root = json::parse(doc.toStdString());
        const std::string p = path.toStdString();
        // The type of the fallback chooses the kind that is read: string, int or int64_t. Without
        // a fallback the call asks for an array and gives an empty one when there is none.
        QCOMPARE(QString::fromStdString(zoru::GetJsonValue(root, p, std::string("dflt"))), asString);
        QCOMPARE(zoru::GetJsonValue(root, p, -1), asInt);
        QCOMPARE(zoru::GetJsonValue(root, p, int64_t{-64}), asInt64);
        QCOMPARE(static_cast<int>(zoru::GetJsonValue(root, p).size()), arraySize);
    }

    // A missing member or a null on the way leads to the fallback, as in the table above. A
    // string, an array or a number where an object is needed is an error instead, in all four
    // forms.
    void getJsonValueThroughOtherKinds_data() {
        QTest::addColumn<QString>("doc");
        QTest::addColumn<QString>("path");
        QTest::newRow("a is a string") << R"({"a":"s"})"
                                       << "a.b";
        QTest::newRow("a is an array") << R"({"a":[{"b":1}]})"
                                       << "a.b";
        QTest::newRow("root is a number") << "5"
                                          << "a";
    }
    void getJsonValueThroughOtherKinds() {
        QFETCH(QString, doc);
        QFETCH(QString, path);
        const json::value root = json::parse(doc.toStdString());
        const std::string p = path.toStdString();
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, zoru::GetJsonValue(root, p, std::string()));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, zoru::GetJsonValue(root, p, 0));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, zoru::GetJsonValue(root, p, int64_t{0}));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, zoru::GetJsonValue(root, p));
        // The macro above only checks the type, so the message is looked at separately.
        try {
            zoru::GetJsonValue(root, p, 0);
        } catch (const std::invalid_argument& e) {
            QCOMPARE(std::string(e.what()), "not an object");
        }
    }

    void setJsonValue() {
        // A null root is turned into an object, and the missing "a" is created on the way to "b".
        json::value root;  // null
        zoru::SetJsonValue(root, "a.b", 1);
        QCOMPARE(json::serialize(root), R"({"a":{"b":1}})");
        QVERIFY(root.at("a").at("b").is_int64());

        // The value at the end of the path is replaced whatever its kind, here an array by a
        // number, and the member "k" beside it stays as it was.
        root = json::parse(R"({"a":{"b":[1,2]},"k":"keep"})");
        zoru::SetJsonValue(root, "a.b", 1);
        QCOMPARE(json::serialize(root), R"({"a":{"b":1},"k":"keep"})");

        zoru::SetJsonValue(root, "a.s", std::string("text"));
        // A string literal has to be stored as text. Since a pointer converts to bool, a wrongly
        // chosen overload would store true; the expected text below shows "chars".
        zoru::SetJsonValue(root, "a.c", "chars");
        zoru::SetJsonValue(root, "a.t", true);
        zoru::SetJsonValue(root, "a.v", json::parse(R"({"x":[null]})"));
        // As in reading, empty names count: this path goes through a member "" of "a", and the
        // empty path after it sets a member "" of the root.
        zoru::SetJsonValue(root, "a..e", 2);
        zoru::SetJsonValue(root, "", false);
        QCOMPARE(
            json::serialize(root),
            R"({"a":{"b":1,"s":"text","c":"chars","t":true,"v":{"x":[null]},"":{"e":2}},"k":"keep","":false})");

        // A copy of the root set into the root itself.
        zoru::SetJsonValue(root, "k", root.at("a"));
        // "k" held "keep" before. The value came from inside the tree being changed, and "k" now
        // has to hold the members of "a".
        QCOMPARE(root.at("k").at("s"), json::value("text"));
    }

    void setJsonValueThroughOtherKinds() {
        json::value root = json::parse(R"({"a":5})");
        // A full copy, to show that a refused call leaves the root as it was. The 5 is neither
        // replaced by an object nor lost.
        const json::value before = root;
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, zoru::SetJsonValue(root, "a.b", 1));
        QCOMPARE(root, before);
        json::value list = json::parse("[1]");
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, zoru::SetJsonValue(list, "a", "x"));
    }
    void logExcerpt_data() {
        QTest::addColumn<std::string>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<std::string>("expected");
        QTest::newRow("short") << std::string("abc") << 8 << std::string("abc");
        QTest::newRow("exact") << std::string("abcd") << 4 << std::string("abcd");
        // The number in brackets is the size of the whole original text in bytes, not of the part
        // left out.
        QTest::newRow("cut") << std::string("abcdef") << 4 << std::string("abcd…(共6字节)");
        // Control characters are written as visible escapes, so an excerpt stays on one line of
        // the log: a line break becomes the two characters \n, others become \x and two hex
        // digits.
        QTest::newRow("controls") << std::string("a\nb\x01\x7f") << 32 << std::string("a\\nb\\x01\\x7f");
        // FF is never valid in UTF-8, and C3 lacks its second byte because "(" follows. Just these
        // bytes are escaped; the "(" is kept.
        QTest::newRow("not utf-8") << std::string("\xff\xc3(") << 32 << std::string("\\xff\\xc3(");
        QTest::newRow("chinese kept") << std::string("排队") << 6 << std::string("排队");
        // A character is never split: three bytes do not fit in four after one.
        QTest::newRow("cut at a character") << std::string("a排队") << 5 << std::string("a排…(共7字节)");
        // The limit applies to the text as written: the escape takes four characters, and 2 + 4 is
        // over 4, so it is left out whole. The original has only three bytes, which is the size
        // reported.
        QTest::newRow("escape not split") << std::string("ab\x01") << 4 << std::string("ab…(共3字节)");
        QTest::newRow("empty") << std::string() << 4 << std::string();
        // The emoji takes four bytes in UTF-8 and a surrogate pair in a QString. 1 + 4 = 5 fits
        // into 6 and a second one does not; the QStringView form must not cut between the halves
        // of the pair.
        QTest::newRow("pair not split") << std::string("a😀😀") << 6 << std::string("a😀…(共9字节)");
        QTest::newRow("long chinese") << QString(1000, QChar(u'页')).toStdString()
                                      << 10 << std::string("页页页…(共3000字节)");
    }

    void logExcerpt() {
        QFETCH(std::string, text);
        QFETCH(int, limit);
        QFETCH(std::string, expected);
        QCOMPARE(Bytes(zoru::LogExcerpt(text, static_cast<std::size_t>(limit))), Bytes(expected));
        // A page's text gives the same excerpt, its length counted in UTF-8.
        const QString page = QString::fromStdString(text);
        // Bytes that are not UTF-8 become replacement characters in a QString, so the page text
        // would differ from the original. Such rows are left out of the second comparison.
        if (page.toStdString() == text)
            QCOMPARE(Bytes(zoru::LogExcerpt(QStringView(page), static_cast<std::size_t>(limit))), Bytes(expected));
    }

    void logExcerptOfAMegabyte() {
        const std::string big(1 << 20, 'x');
        const std::string line = zoru::LogExcerpt(big);
        // No limit is passed, so this checks the default one: a text of 1,048,576 bytes must give
        // a short line that still names the full size.
        QVERIFY(line.size() < 1100);
        QVERIFY(line.find("共1048576字节") != std::string::npos);
    }

    // A burst of one kind of refusal: a few lines a second, the rest counted in the next line.
    void repeatLimit_data() {
        QTest::addColumn<int>("perSecond");
        QTest::addColumn<int>("burst");
        QTest::newRow("within the limit") << 5 << 5;
        QTest::newRow("flood") << 5 << 20000;
        QTest::newRow("one a second") << 1 << 3;
    }
    void repeatLimit() {
        QFETCH(int, perSecond);
        QFETCH(int, burst);
        zoru::RepeatLimit limit(perSecond);
        int written = 0;
        for (int i = 0; i < burst; ++i) {
            // An empty optional means that the line is not to be written. A value means it is, and
            // its text is the note to add, which is empty as long as nothing has been left out.
            if (const auto note = limit.Next()) {
                QCOMPARE(*note, std::string());
                ++written;
            }
        }
        // In the flood row this is min(20000, 5) = 5. The count supposes that the whole burst runs
        // within one second, before a new allowance begins.
        QCOMPARE(written, std::min(burst, perSecond));
        // Slightly more than a second, so the allowance is fresh and the next call has to be let
        // through.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        const auto next = limit.Next();
        QVERIFY(next.has_value());
        // The flood leaves out 20000 - 5 = 19995 lines and the row of one a second 3 - 1 = 2,
        // which the next note has to name. Nothing left out gives an empty note.
        const int left_out = burst - written;
        QCOMPARE(*next, left_out == 0 ? std::string()
                                      : "（此前另有" + std::to_string(left_out) + "次同类记录未写出）");
        // With one line a second the call above has already used the allowance, so a second call
        // can only be checked for larger limits. The word "none" tells a refused call from one let
        // through with an empty note.
        if (perSecond > 1) QCOMPARE(limit.Next().value_or("none"), std::string());  // counted once only
    }
};

NUBILO_TEST_GUILESS_MAIN(TestText)
#include "tst_text.moc"
