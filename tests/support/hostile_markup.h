// Markup a reader might skip without counting what follows it, one table for every reader of
// outside XML: each construct is followed by nesting far past any reader's bound.
#pragma once

#include <string>
#include <vector>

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
        {"document type with an internal subset", "<!DOCTYPE r [<!ENTITY e \"]>\"><!-- ] -->]>", true, true},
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

}  // namespace nubilo::test
