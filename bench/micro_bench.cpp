// Micro-benchmarks: the index build over generated grab files, and the two
// kinds of display pass (list pane only, and a rebuild of the message pane
// over a record of 65,535 lines). Output goes to a recording console, so the
// figures leave out the terminal.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "frame/config.h"
#include "grabtool_generate.h"
#include "packet/index_builder.h"
#include "reader/reader_state.h"
#include "reader/draw.h"
#include "support/scratch_dir.h"
#include "term/scripted_console.h"

namespace {

using novu::Config;

Config benchConfig() {
    Config c;
    c.userName = "DEMO USER";
    c.editorCommand = "/bin/true";
    c.screenRows = 25;
    c.listRows = 8;
    c.quotePrefix = "> ";
    return c;
}

// A scratch directory, the working directory for all benchmarks, holding
// the generated grab files; removed at the end.
novu::test::ScratchWorkingDir& scratch() {
    static novu::test::ScratchWorkingDir s("novu-bench");
    return s;
}

// Writes <name>.hg once.
void makeGrab(const std::string& name, uint32_t count, uint16_t meanLines, uint32_t longLines) {
    scratch();
    std::string path = name + ".hg";
    if (std::filesystem::exists(path)) {
        return;
    }
    novu::GrabGenOptions options;
    options.count = count;
    options.seed = 7;
    options.meanLines = meanLines;
    options.longRecordLines = longLines;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        throw std::runtime_error("cannot write " + path);
    }
    // Written in blocks of 1 MiB, as the import writes a grab file.
    std::setvbuf(out, nullptr, _IOFBF, 1 << 20);
    novu::generateGrab(options, [out](const unsigned char* bytes, std::size_t size) {
        std::fwrite(bytes, 1, size, out);
    });
    std::fclose(out);
}

void BM_BuildIndex(benchmark::State& state) {
    uint32_t count = static_cast<uint32_t>(state.range(0));
    std::string name = std::string("r").append(std::to_string(count));
    makeGrab(name, count, 25, 0);
    Config config = benchConfig();
    for (auto _ : state) {
        benchmark::DoNotOptimize(novu::buildIndex(name, config));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(std::filesystem::file_size(name + ".hg")));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}
BENCHMARK(BM_BuildIndex)->Arg(1000)->Arg(10000)->Arg(65535)->Unit(benchmark::kMillisecond);

// A reader over <name>.hg and its index, as runReader holds it.
struct BenchReader {
    explicit BenchReader(const std::string& name)
        : config(benchConfig()),
          count(novu::buildIndex(name, config)),
          reader(console, config, name, count) {
        reader.readFlags.assign(count, 0);
        novu::drawScreen(reader);  // the first pass shows position 0
        console.output.clear();
    }
    Config config;
    uint16_t count;
    novu::ScriptedConsole console;
    novu::Reader reader;
};

void BM_ListPass(benchmark::State& state) {
    makeGrab("r65535", 65535, 25, 0);
    BenchReader b("r65535");
    novu::Reader& r = b.reader;
    const uint16_t last = static_cast<uint16_t>(b.count - b.config.listRows);
    for (auto _ : state) {
        r.list.first = r.list.first < last ? static_cast<uint16_t>(r.list.first + 1) : 0;  // as a Down key does
        novu::drawScreen(r);
        benchmark::DoNotOptimize(b.console.output.data());
        b.console.output.clear();
    }
}
BENCHMARK(BM_ListPass)->Unit(benchmark::kMicrosecond);

void BM_PaneRebuildLongRecord(benchmark::State& state) {
    makeGrab("long", 1, 0, 65535);
    BenchReader b("long");
    novu::Reader& r = b.reader;
    for (auto _ : state) {
        r.pane.top = static_cast<uint16_t>(r.pane.top + r.pageStep());  // as a Space key does
        if (r.pane.top > 60000) {
            r.pane.top = 0;
        }
        r.pane.redraw = true;
        novu::drawScreen(r);
        benchmark::DoNotOptimize(b.console.output.data());
        b.console.output.clear();
    }
}
BENCHMARK(BM_PaneRebuildLongRecord)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
