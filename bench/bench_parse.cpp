// What the worst outside text costs its reader: the time of one read and the peak resident memory
// it adds, for the shapes that cost most per byte (many small values, long strings, many members)
// at the reader's bounds, and for a reply at the 32 MiB transfer cap, which is refused before it
// is read. Run each in a process of its own (--benchmark_filter) for a true peak.
#include <benchmark/benchmark.h>

#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>

#include "resident.h"
#include "text.h"

namespace {

constexpr size_t kTransferCap = 32 << 20;
constexpr size_t kCap = zoru::kMaxParsedBytes;

// The peak resident memory, after the peak was set back to the present by clear_refs.
long PeakKiB() {
    return nubilo::bench::StatusKiB("VmHWM:");
}

void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

std::string Zeros(size_t size) {
    std::string text = "[0";
    while (text.size() + 3 < size) text += ",0";
    return text + "]";
}

// As many values as the reader takes, in the fewest bytes.
std::string MostValues() {
    std::string text = "[0";
    for (int i = 1; i < zoru::kMaxParsedNodes; ++i) text += ",0";
    return text + "]";
}

std::string TransferCap() {
    return Zeros(kTransferCap);
}

// As many values as the reader takes, each a string long enough to fill the cap.
std::string LongValues() {
    const std::string value(kCap / zoru::kMaxParsedNodes - 4, 'v');
    std::string text = "[";
    for (int i = 0; i < zoru::kMaxParsedNodes; ++i) text += (i ? ",\"" : "\"") + value + "\"";
    return text + "]";
}

std::string Members() {
    const std::string name(kCap / zoru::kMaxParsedNodes - 8, 'n');
    std::string text = "{";
    for (int i = 0; i < zoru::kMaxParsedNodes - 1; ++i)
        text += (i ? ",\"" : "\"") + name + std::to_string(i % 10) + "\":1";
    return text + "}";
}

std::string OneString() {
    return "[\"" + std::string(kCap - 4, 's') + "\"]";
}

std::string DeepXml() {
    std::string text;
    for (int i = 0; i < 100000; ++i) text += "<d>";
    return text;
}

std::string ManyElements() {
    const std::string body(kCap / zoru::kMaxParsedNodes - 16, 't');
    std::string text = "<r>";
    for (int i = 0; i < zoru::kMaxParsedNodes - 1; ++i) text += "<e>" + body + "</e>";
    return text + "</r>";
}

void Read(benchmark::State& state, const std::function<std::string()>& make, bool xml) {
    const std::string text = make();
    long added = 0;
    for (auto _ : state) {
        ResetPeak();
        const long before = nubilo::bench::ResidentKiB();
        bool read = true;
        {
            boost::property_tree::ptree tree;
            try {
                if (xml)
                    zoru::ReadXmlTree(text, tree);
                else
                    zoru::ReadJsonTree(text, tree);
            } catch (const boost::property_tree::ptree_error&) {
                read = false;
            }
            benchmark::DoNotOptimize(tree);
        }
        added = std::max(added, PeakKiB() - before);
        state.counters["read"] = read;
    }
    state.counters["text_MiB"] = static_cast<double>(text.size()) / (1 << 20);
    state.counters["peak_added_MiB"] = static_cast<double>(added) / 1024;
}

void ParseValue(benchmark::State& state, const std::function<std::string()>& make) {
    const std::string text = make();
    long added = 0;
    for (auto _ : state) {
        ResetPeak();
        const long before = nubilo::bench::ResidentKiB();
        {
            const boost::json::value value = zoru::ParseJson(text);
            state.counters["read"] = !value.is_null();
            benchmark::DoNotOptimize(value);
        }
        added = std::max(added, PeakKiB() - before);
    }
    state.counters["peak_added_MiB"] = static_cast<double>(added) / 1024;
}

}  // namespace

BENCHMARK_CAPTURE(Read, json_transfer_cap, TransferCap, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Read, json_most_values, MostValues, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Read, json_long_values, LongValues, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Read, json_members, Members, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Read, json_one_string, OneString, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Read, xml_deep, DeepXml, true)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Read, xml_elements, ManyElements, true)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(ParseValue, transfer_cap, TransferCap)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(ParseValue, most_values, MostValues)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(ParseValue, long_values, LongValues)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(ParseValue, one_string, OneString)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
