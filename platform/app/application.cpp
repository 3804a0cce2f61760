#include <brevia/app/application.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <system_error>

#include <brevia/component/control.h>

BV_IMPLEMENT_CLASS(TApplication, TComponent)

TApplication* const Application = new TApplication;

TApplication::TApplication(TComponent* owner) : TComponent(owner) {}

TApplication::~TApplication() {
  Destroying();
  // Forms go while the application is still whole: their destructors may
  // pump messages or look at the main form.
  DestroyComponents();
}

void TApplication::Initialize() {
  if (!QCoreApplication::instance())
    throw std::logic_error("Application.Initialize: no Qt application has been created");
  fTerminated = false;
}

TComponent* TApplication::CreateForm(const TFormFactory& factory) {
  TComponent* c = factory(this);
  if (!c) return nullptr;
  // Told when it goes even if the factory gave it another owner.
  c->FreeNotification(this);
  if (!fMainForm)
    if (auto* form = dynamic_cast<TForm*>(c)) fMainForm = form;
  return c;
}

void TApplication::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && component == fMainForm) {
    fMainForm = nullptr;
    // Without its main window the program has nothing left to wait for.
    Terminate();
  }
}

void TApplication::Run() {
  if (!fMainForm) return;
  fMainForm->SetVisible(true);
  while (!fTerminated) {
    try {
      HandleMessage();
    } catch (...) {
      HandleException(this);
    }
  }
}

void TApplication::HandleMessage() {
  fLastPoll = std::chrono::steady_clock::now();
  QCoreApplication::processEvents(fTerminated ? QEventLoop::AllEvents : QEventLoop::WaitForMoreEvents);
}

void TApplication::ProcessMessages() {
  const auto now = std::chrono::steady_clock::now();
  // Polling the system costs microseconds; the engine calls this once per
  // row, so the poll is rationed and only the in-process queue is drained.
  if (now - fLastPoll >= kPollInterval) {
    fLastPoll = now;
    QCoreApplication::processEvents();
  } else {
    QCoreApplication::sendPostedEvents();
  }
}

void TApplication::Terminate() {
  fTerminated = true;
  // Let a HandleMessage that is asleep see the flag.
  if (auto* dispatcher = QAbstractEventDispatcher::instance()) dispatcher->wakeUp();
}

std::string TApplication::Title() const {
  if (fTitle) return *fTitle;
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).stem().string();
}

void TApplication::HandleException(TObject* Sender) {
  std::exception_ptr current = std::current_exception();
  if (!current) return;
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    if (OnException)
      OnException(Sender, e);
    else
      ShowException(e);
  } catch (...) {
    const std::runtime_error e("Unknown exception");
    if (OnException)
      OnException(Sender, e);
    else
      ShowException(e);
  }
}

void TApplication::ShowException(const std::exception& E) { std::cerr << Title() << ": " << E.what() << std::endl; }
