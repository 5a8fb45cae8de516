// The largest key layout one download can bring: read as the main window reads it, then shown in
// the key panel, all on the calling thread (the GUI thread in the player). Time of one whole
// pass and the peak resident memory it adds, for the shapes that cost the panel most: the most
// rows the reader takes, and rows whose texts fill the reader's byte bound.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "defaultoperatinginstruction.h"
#include "resident.h"
#include "text.h"

namespace {

// Rows of a key and a text, as large as the reader takes in the shape asked for.
std::string Layout(int rows, size_t text_length) {
    const std::string text(text_length, 'x');
    std::string body = "<Info><instruction_keys>";
    for (int i = 0; i < rows; ++i)
        body += "<k><key_content>K" + std::to_string(i) + "</key_content><value_content>" + text +
                "</value_content></k>";
    return body + "</instruction_keys></Info>";
}

// 30,000 rows of 20 characters (2.1 MB), as reported.
std::string ManyRows() {
    return Layout(30000, 20);
}

// The most rows within the node bound (a row is three elements).
std::string MostRows() {
    return Layout(zoru::kMaxParsedNodes / 3 - 2, 20);
}

// Rows of the longest texts the reader takes, as many as fill its byte bound.
std::string LongTexts() {
    return Layout(static_cast<int>(zoru::kMaxParsedBytes / zoru::kMaxXmlTokenChars) - 4,
                  zoru::kMaxXmlTokenChars - 100);
}

void Show(benchmark::State& state, const std::function<std::string()>& make) {
    const std::string text = make();
    long added = 0;
    for (auto _ : state) {
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = nubilo::bench::ResidentKiB();
        {
            QList<KeyInstruction> rows;
            boost::property_tree::ptree tree;
            zoru::ReadXmlTree(text, tree);
            for (const auto& [name, row] : tree.get_child("Info.instruction_keys"))
                rows.append({QString::fromStdString(row.get<std::string>("key_content", "")), QString(),
                             QString::fromStdString(row.get<std::string>("value_content", ""))});
            DefaultOperatingInstruction panel(nullptr);
            panel.ReadKeyInstructionInfo(rows);
            panel.show();
            QCoreApplication::processEvents();
            state.counters["rows"] = static_cast<double>(rows.size());
        }
        QCoreApplication::processEvents();
        added = std::max(added, nubilo::bench::StatusKiB("VmHWM:") - before);
    }
    state.counters["text_MiB"] = static_cast<double>(text.size()) / (1 << 20);
    state.counters["peak_added_MiB"] = static_cast<double>(added) / 1024;
}

// The panel alone, given the most rows: what the window builds of one reply.
void Panel(benchmark::State& state) {
    QList<KeyInstruction> rows;
    for (int i = 0; i < 30000; ++i) rows.append({"K" + QString::number(i), QString(), QString(20, 'x')});
    for (auto _ : state) {
        DefaultOperatingInstruction panel(nullptr);
        panel.ReadKeyInstructionInfo(rows);
        panel.show();
        QCoreApplication::processEvents();
    }
}

}  // namespace

BENCHMARK(Panel)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(Show, many_rows, ManyRows)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Show, most_rows, MostRows)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Show, long_texts, LongTexts)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    QTemporaryDir home;
    setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
