// Host core figures, each against a reference measured in the same run:
// - serving every asset that /index.html loads, once each (resolve,
//   decompress, content type, policy), against decompressing the same
//   assets alone;
// - one path check, against a bare realpath() of the same path.
// Prints table rows: | figure | value | reference | ratio | goal |
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "config.h"
#include "fs_scope.h"
#include "serving.h"

namespace veldrane {
const BundleData& bench_bundle();
}

namespace {

using namespace veldrane;

const AssetTable& table() {
  static const AssetTable t(bench_bundle());
  return t;
}

// The page and everything it loads: src and href values on the page, and
// url() references in the style sheets it links (the fonts).
const std::vector<std::string>& index_assets() {
  static const std::vector<std::string> paths = [] {
    std::vector<std::string> out{"/"};
    auto text = [](const std::string& key) {
      auto bytes = table().get(key);
      return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    };
    const std::string page = text("/index.html");
    const std::regex attr(R"((?:src|href)="(/[^"#?]*))");
    for (std::sregex_iterator it(page.begin(), page.end(), attr), end; it != end; ++it) {
      const std::string path = (*it)[1];
      if (!table().contains(path)) continue;
      out.push_back(path);
      if (path.size() > 4 && path.compare(path.size() - 4, 4, ".css") == 0) {
        const std::string css = text(path);
        const std::regex url(R"(url\((?:"|')?(/[^"')?#]*))");
        for (std::sregex_iterator u(css.begin(), css.end(), url), uend; u != uend; ++u)
          if (const std::string font = (*u)[1]; table().contains(font)) out.push_back(font);
      }
    }
    return out;
  }();
  return paths;
}

void BM_ServeIndexAssets(benchmark::State& state) {
  const std::string csp = AppConfig::csp();
  for (auto _ : state) {
    for (const auto& path : index_assets()) {
      auto res = serve_app_request(table(), path, csp);
      benchmark::DoNotOptimize(res.body.data());
    }
  }
}
BENCHMARK(BM_ServeIndexAssets)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void BM_DecompressIndexAssets(benchmark::State& state) {
  std::vector<AssetTable::Item> items;
  for (const auto& path : index_assets())
    for (const auto& item : table().items())
      if (item.key == (path == "/" ? "/index.html" : path)) items.push_back(item);
  for (auto _ : state) {
    for (const auto& item : items) {
      auto bytes = brotli_decompress(item.data, item.size);
      benchmark::DoNotOptimize(bytes->data());
    }
  }
}
BENCHMARK(BM_DecompressIndexAssets)->Unit(benchmark::kMicrosecond)->Repetitions(5);

struct ScopeFixture {
  ScopeFixture() {
    char tmpl[] = "/tmp/veldrane-bench-XXXXXX";
    root = mkdtemp(tmpl);
    std::filesystem::create_directories(root + "/home/Documents/notes");
    std::ofstream(root + "/home/Documents/notes/today.md") << "x";
    path = root + "/home/Documents/notes/today.md";
    scope = std::make_unique<FsScope>(
        configured_scope(), UserFolders{root + "/home", root + "/home/Documents", "", ""});
  }
  ~ScopeFixture() { std::filesystem::remove_all(root); }
  std::string root, path;
  std::unique_ptr<FsScope> scope;
};

ScopeFixture& scope_fixture() {
  static ScopeFixture f;
  return f;
}

void BM_PathCheck(benchmark::State& state) {
  auto& f = scope_fixture();
  for (auto _ : state) benchmark::DoNotOptimize(f.scope->check(f.path).ok());
}
BENCHMARK(BM_PathCheck)->Repetitions(5);

void BM_Realpath(benchmark::State& state) {
  auto& f = scope_fixture();
  for (auto _ : state) {
    char* p = realpath(f.path.c_str(), nullptr);
    benchmark::DoNotOptimize(p);
    free(p);
  }
}
BENCHMARK(BM_Realpath)->Repetitions(5);

class Collect : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    // The fastest repetition: on a shared machine the others mostly measure
    // the neighbours.
    for (const auto& r : runs) {
      if (r.run_type != Run::RT_Iteration) continue;
      const double t = r.GetAdjustedRealTime() * unit(r.time_unit);
      auto& best = ns[r.run_name.function_name];
      if (best == 0 || t < best) best = t;
    }
  }
  static double unit(benchmark::TimeUnit u) {
    switch (u) {
      case benchmark::kSecond: return 1e9;
      case benchmark::kMillisecond: return 1e6;
      case benchmark::kMicrosecond: return 1e3;
      default: return 1;
    }
  }
  std::map<std::string, double> ns;
};

std::string human(double ns) {
  char buf[64];
  if (ns >= 1e6) std::snprintf(buf, sizeof buf, "%.2f ms", ns / 1e6);
  else if (ns >= 1e3) std::snprintf(buf, sizeof buf, "%.2f µs", ns / 1e3);
  else std::snprintf(buf, sizeof buf, "%.0f ns", ns);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Collect collect;
  benchmark::RunSpecifiedBenchmarks(&collect);
  auto row = [&](const std::string& figure, const char* a, const std::string& ref_name, const char* b,
                 const char* goal) {
    const double v = collect.ns[a], r = collect.ns[b];
    std::printf("| %s | %s | %s: %s | %.2f | %s |\n", figure.c_str(), human(v).c_str(), ref_name.c_str(),
                human(r).c_str(), r > 0 ? v / r : 0.0, goal);
  };
  std::size_t bytes = 0;
  for (const auto& p : index_assets()) bytes += serve_app_request(table(), p, "").body.size();
  row("host core: serve every asset of /index.html once (" + std::to_string(index_assets().size()) +
          " files, " + std::to_string(bytes / 1024) + " KiB)",
      "BM_ServeIndexAssets", "Brotli decompression alone", "BM_DecompressIndexAssets", "≤ 1.2");
  row("host core: one path check", "BM_PathCheck", "realpath()", "BM_Realpath", "≤ 3");
  return 0;
}
