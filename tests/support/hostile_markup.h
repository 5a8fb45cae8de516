// Markup a reader might skip without counting what follows it, one table for every reader of
// outside XML: each construct is followed by nesting far past any reader's bound. And documents
// whose references would expand far past their size, with what reading them may cost.
#pragma once

#include <QtGlobal>

#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "resident.h"

namespace nubilo::test {

struct HostileMarkup {
    std::string name;
    std::string text;
    // XML up to the nesting, so the reader can only refuse it for its depth.
    bool well_formed;
};

inline std::string RepeatText(const std::string& text, int count) {
    std::string out;
    out.reserve(text.size() * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

// Documents whose element <r> holds (or, for a document type, follows) a construct and then
// `depth` levels of <a>, closed or never closed.
inline std::vector<HostileMarkup> DeepBehindSkippedMarkup(int depth = 100000) {
    const std::string open = RepeatText("<a>", depth);
    const std::string closed = open + RepeatText("</a>", depth);
    struct Construct {
        const char* name;
        std::string text;
        bool well_formed;
        bool before_root;  // may stand before the document element only
    };
    const Construct constructs[] = {
        {"unknown declaration", "<!x [>", false, false},
        {"quote in an element name", "<k'>", false, false},
        {"quote in an attribute name", "<k a'=\"1\">", false, false},
        {"document type with an internal subset", "<!DOCTYPE r [<!ATTLIST r a CDATA \"]>\"><!-- ] -->]>",
         true, true},
        {"document type without a subset", "<!DOCTYPE r SYSTEM \"r.dtd\">", true, true},
        {"comment with brackets", "<!-- > ]> -->", true, false},
        {"unclosed comment", "<!--", false, false},
        {"section with markup", "<![CDATA[ <b> ]]>", true, false},
        {"unclosed section", "<![CDATA[", false, false},
        {"processing instruction", "<?p > ?>", true, false},
        {"quotes in attribute values", "<k a=\"'\" b='\"'></k>", true, false},
        {"unclosed attribute value", "<k a=\"", false, false},
        {"markup in an attribute value", "<k a=\"<b>\">", false, false},
        {"closer first", "</a>", false, false},
        {"self-closed with a closer in a value", "<k a='/>'/>", true, false},
        {"character references", "&#60;&lt;", true, false},
    };
    std::vector<HostileMarkup> rows;
    for (const Construct& c : constructs) {
        if (c.before_root) {
            rows.push_back(
                {std::string(c.name) + ", before", c.text + "<r>" + closed + "</r>", c.well_formed});
            continue;
        }
        rows.push_back({std::string(c.name) + ", never closed", "<r>" + c.text + open, c.well_formed});
        rows.push_back({std::string(c.name) + ", closed", "<r>" + c.text + closed + "</r>", c.well_formed});
    }
    return rows;
}

// Documents within every bound on the text (its size, its tokens) whose references would expand
// to far more than they are: a reader must cost about what a valid document of the same size
// costs, and refuse them.
inline std::vector<std::pair<std::string, std::string>> ExpandingMarkup() {
    const std::string value(4000, 'x');
    const std::string entity = "<!DOCTYPE Info [<!ENTITY e \"" + value + "\">]>";
    const auto parameter = [](const std::string& declared) {
        return "<!DOCTYPE Info [<!ENTITY % p \"" + declared + "\">" + RepeatText("%p;", 20000) + "]><Info/>";
    };
    std::string nested = "<!DOCTYPE Info [<!ENTITY a0 \"xxxxxxxxxx\">";
    for (int i = 1; i < 10; ++i)
        nested += "<!ENTITY a" + std::to_string(i) + " \"" +
                  RepeatText("&a" + std::to_string(i - 1) + ";", 10) + "\">";
    nested += "]>";
    return {
        {"entity in a text", entity + "<Info><k>" + RepeatText("&e;", 21000) + "</k></Info>"},
        {"entity in an attribute value", entity + "<Info><k a=\"" + RepeatText("&e;", 21000) + "\"/></Info>"},
        {"entity in many texts", entity + "<Info>" + RepeatText("<k>&e;</k>", 5000) + "</Info>"},
        {"nested entities", nested + "<Info><k>" + RepeatText("&a3;", 2000) + "</k></Info>"},
        {"parameter entity of a comment", parameter("<!-- " + value + " -->")},
        {"parameter entity declaring an entity", parameter("<!ENTITY e '" + value + "'>")},
        {"parameter entity declaring attributes", parameter("<!ATTLIST k a CDATA '" + value + "'>")},
        {"external entity", "<!DOCTYPE Info [<!ENTITY e SYSTEM \"k.ent\">]><Info><k>&e;</k></Info>"},
        {"entity shorter than its reference", "<!DOCTYPE Info [<!ENTITY e \"x\">]><Info><k>&e;</k></Info>"},
    };
}

// A valid key layout of about `size` bytes (one row at least), the cost to compare a hostile document of that
// size to.
inline std::string KeyLayoutOfSize(size_t size) {
    const std::string row = "<k><key_content>F</key_content><value_content>交互</value_content></k>";
    std::string body = "<Info><instruction_keys>";
    do body += row;
    while (body.size() + row.size() < size);
    return body + "</instruction_keys></Info>";
}

struct Cost {
    qint64 ms = 0;            // processor time of the calling thread
    long peak_added_kib = 0;  // the most resident memory held at once over the call, past before it
};

// The processor time the calling thread has used, in milliseconds.
inline qint64 ThreadCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<qint64>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// What a call costs the thread it runs on (the GUI thread, where a program reads what it got): the
// processor time that thread spends on it, which other work on a busy machine does not stretch as
// it stretches the time on the clock, and the memory held at the peak (Linux: the process's
// high-water mark, reset first).
inline Cost Measure(const std::function<void()>& call) {
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = bench::ResidentKiB();
    const qint64 start = ThreadCpuMs();
    call();
    return {ThreadCpuMs() - start, bench::StatusKiB("VmHWM:") - before};
}

// A hostile document may cost what a valid one of its size costs, and a little more on a busy machine,
// never what its expansion would (seconds and hundreds of MB).
inline bool WithinCostOf(const Cost& hostile, const Cost& valid) {
    return hostile.ms <= 2000 + 10 * valid.ms &&
           hostile.peak_added_kib <= (100 << 10) + 2 * valid.peak_added_kib;
}

}  // namespace nubilo::test
