// One-page statements per second through `brevia serve` with 2 workers,
// against one `brevia render` process per document, on the same machine;
// and the latency of a request through the service (p50, p99).
//
//   serve_bench [--requests N] [--clients C] [--processes N]
//
// The statement is a title and ten rows from a JSON sample beside the
// template; the service's requests give their own ten rows as `data`, so
// each request parses its rows as a real caller's would. Latency is measured
// with one client (nothing queued); throughput with C clients (2 workers busy).

#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

namespace {

double Ms(TClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

const char* kTemplate = R"(object StatementForm: TForm
  object Items: TJSONTable
    FileName = 'statement.json'
    RowsPath = '/items'
  end
  object Statement: TBrevia
    DataSet = Items
    Font.Height = -13
    Font.Name = 'Liberation Sans'
    Units = MM
    object TitleBand: TBVBand
      Size.Values = (
        100.000000
        1800.000000)
      BandType = rbTitle
      object TitleLabel: TBVLabel
        Size.Values = (
          60.000000
          0.000000
          10.000000
          1500.000000)
        Caption = 'Statement of account'
      end
    end
    object DetailBand: TBVBand
      Size.Values = (
        50.000000
        1800.000000)
      BandType = rbDetail
      object NameText: TBVDBText
        Size.Values = (
          45.000000
          0.000000
          0.000000
          800.000000)
        DataSet = Items
        DataField = 'NAME'
      end
      object AmountText: TBVDBText
        Size.Values = (
          45.000000
          900.000000
          0.000000
          400.000000)
        DataSet = Items
        DataField = 'AMOUNT'
      end
    end
  end
end
)";

std::string Rows() {
  std::string rows = "[";
  for (int i = 1; i <= 10; ++i)
    rows += (i > 1 ? "," : "") + std::string("{\"NAME\": \"Item ") + std::to_string(i) + "\", \"AMOUNT\": " +
            std::to_string(i * 7.25) + "}";
  return rows + "]";
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  int requests = 1000, clients = 4, processes = 40;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--requests")) requests = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--clients")) clients = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--processes")) processes = std::atoi(argv[i + 1]);
  }
  const fs::path dir = fs::temp_directory_path() / ("serve-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir / "templates");
  std::ofstream(dir / "templates/statement.dfm") << kTemplate;
  std::ofstream(dir / "templates/statement.json") << "{\"items\": " << Rows() << "}";
  const std::string body = "{\"data\": {\"Items\": " + Rows() + "}}";

  // The service, 2 workers, on a free port.
  int out[2];
  if (::pipe(out) != 0) return 1;
  const pid_t server = ::fork();
  if (server == 0) {
    ::dup2(out[1], 1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::execl(BREVIA_TOOL, BREVIA_TOOL, "serve", "--templates", (dir / "templates").c_str(), "--listen", "127.0.0.1:0",
            "--workers", "2", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  const int port = std::atoi(line.c_str() + line.rfind(':') + 1);
  httplib::Client probe("127.0.0.1", port);
  for (int i = 0; i < 600; ++i) {
    auto r = probe.Get("/readyz");
    if (r && r->status == 200 && r->body.find("\"workers_up\":2") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  auto post = [&](httplib::Client& cl) {
    auto r = cl.Post("/v1/render/statement?format=pdf", body, "application/json");
    if (!r || r->status != 200 || r->get_header_value("X-Brevia-Pages") != "1") {
      std::fprintf(stderr, "serve_bench: a request failed: %s\n", r ? r->body.c_str() : "no answer");
      std::exit(1);
    }
  };
  {
    httplib::Client warm("127.0.0.1", port);
    for (int i = 0; i < 20; ++i) post(warm);
  }

  // Latency: one client, one request at a time.
  std::vector<double> latency;
  {
    httplib::Client cl("127.0.0.1", port);
    for (int i = 0; i < requests / 2; ++i) {
      const auto t0 = TClock::now();
      post(cl);
      latency.push_back(Ms(TClock::now() - t0));
    }
  }
  // Throughput: C clients keep both workers busy.
  std::atomic<int> next{0};
  const auto t0 = TClock::now();
  std::vector<std::thread> threads;
  for (int k = 0; k < clients; ++k)
    threads.emplace_back([&] {
      httplib::Client cl("127.0.0.1", port);
      while (next++ < requests) post(cl);
    });
  for (std::thread& t : threads) t.join();
  const double serviceRate = requests / std::chrono::duration<double>(TClock::now() - t0).count();
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);

  // A process per document, two at a time as the two workers render.
  std::atomic<int> nextDoc{0};
  const auto p0 = TClock::now();
  std::vector<std::thread> runners;
  for (int k = 0; k < 2; ++k)
    runners.emplace_back([&, k] {
      const std::string outFile = (dir / ("out-" + std::to_string(k) + ".pdf")).string();
      while (nextDoc++ < processes) {
        const pid_t p = ::fork();
        if (p == 0) {
          const int null = ::open("/dev/null", O_WRONLY);
          ::dup2(null, 1);
          ::dup2(null, 2);
          ::execl(BREVIA_TOOL, BREVIA_TOOL, "render", (dir / "templates/statement.dfm").c_str(), "-o", outFile.c_str(),
                  static_cast<char*>(nullptr));
          ::_exit(127);
        }
        int status = 0;
        ::waitpid(p, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
          std::fprintf(stderr, "serve_bench: brevia render failed\n");
          std::exit(1);
        }
      }
    });
  for (std::thread& t : runners) t.join();
  const double processRate = processes / std::chrono::duration<double>(TClock::now() - p0).count();
  fs::remove_all(dir);

  std::printf("one-page statement, PDF\n");
  std::printf("  service, 2 workers, %d clients: %8.1f documents/s (%d requests)\n", clients, serviceRate, requests);
  std::printf("  process per document, 2 at once: %8.1f documents/s (%d runs)\n", processRate, processes);
  std::printf("  ratio:                           %8.1f x\n", serviceRate / processRate);
  std::printf("  latency, one client: p50 %.1f ms, p99 %.1f ms (%zu requests)\n", Percentile(latency, 0.5),
              Percentile(latency, 0.99), latency.size());
  return 0;
}
