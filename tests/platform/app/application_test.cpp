/*
 * Tests TApplication's loop and form handling: ProcessMessages, HandleMessage waiting and nesting,
 * Terminate, CreateForm and Run with the main form, exception routing and the title. Each test
 * posts to a TLogTarget and reads the fixture's log, where WM_USER prints as 1024. Every waiting
 * loop is bounded by a TWatchdog, so a hang shows up as a failed expectation rather than a stuck
 * test. Most tests build their own TApplication; the first one pumps the global Application.
 */
#include <QTimer>
#include <memory>
#include <stdexcept>

#include "app_test_support.h"
#include <brevia/component/control.h>

namespace {

// Remembers the last visibility it was given, so a test can tell whether Run showed the form.
class TShowForm : public TForm {
 public:
  using TForm::TForm;
  // Stores the flag first, then hands on to TForm so the form still changes visibility as usual.
  void SetVisible(bool v) override {
    Shown = v;
    TForm::SetVisible(v);
  }
  bool Shown = false;
};

}  // namespace

TEST_F(AppTest, ProcessMessagesStillServesTimersWhenCalledInATightLoop) {
  bool fired = false;
  // A zero-delay Qt timer: the loop can only end through it if ProcessMessages also runs Qt
  // timers, not just posted messages.
  QTimer::singleShot(0, [&] { fired = true; });
  TWatchdog watchdog(2000);
  while (!fired && !watchdog.Fired()) Application->ProcessMessages();
  EXPECT_TRUE(fired);
}

TEST_F(AppTest, HandleMessageWaitsForAMessageAndReturnsOnceItIsHandled) {
  TApplication app;
  TLogTarget a(fLog, "A");
  // The 30 ms delay means HandleMessage starts with an empty queue and has to wait for the post.
  QTimer::singleShot(30, [&] { PostMessage(a.Handle(), WM_USER, 7, 0); });
  TWatchdog watchdog(3000);
  while (fLog.empty() && !watchdog.Fired()) app.HandleMessage();
  EXPECT_EQ(fLog, (Log{"A 1024 7 0"}));
  // An unfired watchdog shows the wait ended on the message, well inside 3 s.
  EXPECT_FALSE(watchdog.Fired()) << "HandleMessage slept past the message";
}

TEST_F(AppTest, HandleMessageInsideAHandlerWaitsForTheNextMessage) {
  // The shape of a preview started from a button: a handler that runs its own loop.
  TApplication app;
  TLogTarget a(fLog, "A"), b(fLog, "B");
  bool closed = false;
  b.OnMessage = [&](TMessage&) { closed = true; };
  // The handler runs its own HandleMessage loop until b's message, posted 20 ms later, sets
  // closed; only then does it log "A done".
  a.OnMessage = [&](TMessage&) {
    QTimer::singleShot(20, [&] { PostMessage(b.Handle(), WM_USER + 4, 0, 0); });
    TWatchdog watchdog(3000);
    while (!closed && !watchdog.Fired()) app.HandleMessage();
    fLog.push_back(watchdog.Fired() ? "A timed out" : "A done");
  };
  PostMessage(a.Handle(), WM_USER, 0, 0);
  // The outer loop must come back once the inner one has ended.
  TWatchdog watchdog(3000);
  while (fLog.size() < 3 && !watchdog.Fired()) app.HandleMessage();
  EXPECT_EQ(fLog, (Log{"A 1024 0 0", "B 1028 0 0", "A done"}));
  EXPECT_FALSE(watchdog.Fired());
}

TEST_F(AppTest, TerminateEndsAWaitAndLaterWaitsReturnAtOnce) {
  TApplication app;
  TLogTarget a(fLog, "A");
  a.OnMessage = [&](TMessage& m) {
    // Only WParam 1 terminates, so the second message, WParam 2, tests delivery after termination.
    if (m.WParam == 1) app.Terminate();
  };
  QTimer::singleShot(20, [&] { PostMessage(a.Handle(), WM_USER, 1, 0); });
  TWatchdog watchdog(3000);
  while (!app.Terminated() && !watchdog.Fired()) app.HandleMessage();
  EXPECT_TRUE(app.Terminated());
  // Nothing is pending: a terminated application must not sleep, yet still
  // hands out what arrives.
  app.HandleMessage();
  PostMessage(a.Handle(), WM_USER, 2, 0);
  app.HandleMessage();
  EXPECT_FALSE(watchdog.Fired());
  EXPECT_EQ(fLog, (Log{"A 1024 1 0", "A 1024 2 0"}));

  // Initialize clears the Terminated flag again.
  app.Initialize();
  EXPECT_FALSE(app.Terminated());
}

TEST_F(AppTest, FirstFormCreatedIsTheMainFormAndRunShowsIt) {
  TApplication app;
  // A factory that makes a plain component: the app owns it, but it cannot become the main form.
  TComponent* module = app.CreateForm([](TComponent* owner) { return new TComponent(owner); });
  TShowForm* form1 = nullptr;
  TShowForm* form2 = nullptr;
  // The first form created becomes MainForm; form2 is owned by the app but never shown by Run.
  app.CreateForm(form1);
  app.CreateForm(form2);
  ASSERT_NE(form1, nullptr);
  EXPECT_EQ(app.MainForm(), form1) << "a component that is no form is not the main form";
  EXPECT_EQ(module->Owner(), &app);
  EXPECT_EQ(form2->Owner(), &app);

  TLogTarget a(fLog, "A");
  a.OnMessage = [&](TMessage&) {
    EXPECT_TRUE(form1->Shown);
    // Terminating inside the only handler ends Run after one message, and form1 must already be
    // visible by then.
    app.Terminate();
  };
  PostMessage(a.Handle(), WM_USER, 0, 0);
  app.Run();
  EXPECT_EQ(fLog.size(), 1u);
  EXPECT_FALSE(form2->Shown);
}

TEST_F(AppTest, RunEndsWhenTheMainFormGoes) {
  TApplication app;
  TShowForm* form = nullptr;
  app.CreateForm(form);
  TLogTarget a(fLog, "A");
  // Deleting the main form from a handler should end Run. The 2 s Terminate stops Run if it does
  // not, and the 3 s watchdog catches anything longer.
  a.OnMessage = [&](TMessage&) { delete form; };
  PostMessage(a.Handle(), WM_USER, 0, 0);
  TWatchdog watchdog(3000);
  QTimer::singleShot(2000, [&] { app.Terminate(); });
  app.Run();
  EXPECT_FALSE(watchdog.Fired());
  EXPECT_EQ(app.MainForm(), nullptr);
  // The deleted form must also be gone from MainForm and from the app's component list.
  EXPECT_EQ(app.ComponentCount(), 0);
}

TEST_F(AppTest, RunWithoutMainFormReturnsAtOnce) {
  TApplication app;
  app.Run();
  // With no main form, Run returns without setting Terminated.
  EXPECT_FALSE(app.Terminated());
}

TEST_F(AppTest, ExceptionsGoToOnExceptionOrToStandardError) {
  TApplication app;
  app.SetTitle("Project1");
  // With no active exception there is nothing to report, so neither OnException nor standard error
  // hears anything.
  app.HandleException(&app);  // outside a catch: nothing to report
  std::string seen;
  app.OnException = [&](TObject* sender, const std::exception& e) {
    EXPECT_EQ(sender, &app);
    seen = e.what();
  };
  try {
    throw std::runtime_error("BVPrinter not ready");
  } catch (...) {
    app.HandleException(&app);
  }
  EXPECT_EQ(seen, "BVPrinter not ready");

  app.OnException = nullptr;
  // With OnException cleared, the message goes to standard error as the title, ": ", the text and
  // a newline.
  testing::internal::CaptureStderr();
  try {
    throw std::runtime_error("Illegal call to NewPage");
  } catch (...) {
    app.HandleException(&app);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Project1: Illegal call to NewPage\n");
}

TEST_F(AppTest, TitleIsTheProgramNameUntilSet) {
  TApplication app;
  // The default is the test program's name; the empty title set below is kept as it is, not
  // replaced by that name.
  EXPECT_EQ(app.Title(), "test_platform_app");
  app.SetTitle("預覽報表");
  EXPECT_EQ(app.Title(), "預覽報表");
  app.SetTitle("");
  EXPECT_EQ(app.Title(), "");
}
