// How much a pump per data row costs: ProcessMessages with nothing pending,
// and with one posted message per call as a printer posting progress would.
#include <QGuiApplication>
#include <chrono>
#include <cstdio>

#include <brevia/app/application.h>

namespace {

struct TCounter : TMessageTarget {
  long Count = 0;
  void Dispatch(TMessage&) override { ++Count; }
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication qt(argc, argv);
  Application->Initialize();

  constexpr int kCalls = 1000000;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kCalls; ++i) Application->ProcessMessages();
  std::printf("ProcessMessages, nothing pending: %d calls in %.3f s\n", kCalls, Seconds(start));

  TCounter target;
  constexpr int kPosts = 100000;
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < kPosts; ++i) {
    PostMessage(target.Handle(), WM_USER, static_cast<WPARAM>(i), 0);
    Application->ProcessMessages();
  }
  std::printf("PostMessage + ProcessMessages: %d in %.3f s (%ld delivered)\n", kPosts, Seconds(start), target.Count);
  return 0;
}
