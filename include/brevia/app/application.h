#pragma once
// The application object: forms it owns, the message loop on Qt's event
// queue, and the last word on exceptions that leave a message handler.

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include <brevia/app/messages.h>
#include <brevia/component/component.h>

class TForm;

class TApplication : public TComponent {
  BV_DECLARE_CLASS(TApplication)
 public:
  explicit TApplication(TComponent* owner = nullptr);
  ~TApplication() override;

  // Needs the Qt application (QApplication for widgets, QGuiApplication
  // headless) to exist already; raises std::logic_error otherwise.
  void Initialize();

  // Makes a component owned by the application; the first one that is a
  // form becomes the main form.
  using TFormFactory = std::function<TComponent*(TComponent* owner)>;
  TComponent* CreateForm(const TFormFactory& factory);
  template <class T>
  T* CreateForm(T*& reference) {
    reference = static_cast<T*>(CreateForm([](TComponent* owner) -> TComponent* { return new T(owner); }));
    return reference;
  }
  TForm* MainForm() const { return fMainForm; }

  // Shows the main form and handles messages until Terminate; returns at
  // once when there is no main form.
  void Run();
  // Waits until there is something to do, then does it. Does not wait once
  // Terminated.
  void HandleMessage();
  // Handles what is pending without waiting. Posted messages and Qt's posted
  // events (repaints) go out on every call; the window system, timers and
  // sockets are polled at most every kPollInterval, so a call per data row
  // stays cheap.
  void ProcessMessages();
  static constexpr std::chrono::milliseconds kPollInterval{5};

  // Ends Run and every loop that watches Terminated; the window layer calls
  // it when the main form closes.
  void Terminate();
  bool Terminated() const { return fTerminated; }

  // The executable's name without extension until set.
  std::string Title() const;
  void SetTitle(const std::string& v) { fTitle = v; }

  // Call inside a catch block: hands the exception being handled to
  // OnException, or to ShowException when none is set.
  void HandleException(TObject* Sender);
  // Writes the message to standard error; widgets replace this through OnException.
  void ShowException(const std::exception& E);
  std::function<void(TObject* Sender, const std::exception& E)> OnException;

  void Notification(TComponent* component, TOperation operation) override;

 private:
  bool fTerminated = false;
  TForm* fMainForm = nullptr;
  std::optional<std::string> fTitle;
  std::chrono::steady_clock::time_point fLastPoll{};
};

// The program's one application object; lives until the process ends. Free
// its forms (DestroyComponents) before the Qt application goes away.
extern TApplication* const Application;
