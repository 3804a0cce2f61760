#pragma once
// Targets that log what they receive, and a timer that stops a test from
// waiting forever on a loop that does not return.

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>

#include <brevia/app/application.h>
#include <brevia/app/messages.h>

class TLogTarget : public TObject, public TMessageTarget {
 public:
  TLogTarget(std::vector<std::string>& log, std::string name) : fLog(log), fName(std::move(name)) {}
  void Dispatch(TMessage& m) override {
    fLog.push_back(fName + " " + std::to_string(m.Msg) + " " + std::to_string(m.WParam) + " " +
                   std::to_string(m.LParam));
    if (OnMessage) OnMessage(m);
  }
  std::function<void(TMessage&)> OnMessage;

 private:
  std::vector<std::string>& fLog;
  std::string fName;
};

class TWatchdog {
 public:
  explicit TWatchdog(int ms) {
    fTimer.setSingleShot(true);
    QObject::connect(&fTimer, &QTimer::timeout, [this] { fFired = true; });
    fTimer.start(ms);
  }
  bool Fired() const { return fFired; }

 private:
  QTimer fTimer;
  bool fFired = false;
};

using Log = std::vector<std::string>;

// Drains what a test left behind and collects exceptions from handlers.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QCoreApplication::sendPostedEvents();
    Application->OnException = [this](TObject* sender, const std::exception& e) {
      fErrors.push_back({sender, e.what()});
    };
  }
  void TearDown() override {
    QCoreApplication::sendPostedEvents();
    Application->OnException = nullptr;
  }
  struct TError {
    TObject* Sender;
    std::string Message;
  };
  std::vector<TError> fErrors;
  std::vector<std::string> fLog;
};
