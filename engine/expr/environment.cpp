#include <brevia/expr/environment.h>

#include <algorithm>

#include "engine/expr/evlocale.h"
#include "engine/expr/evmessages.h"

using namespace bvexpr_msg;

namespace {

// Set while any environment prepares, unprepares or frees its own functions.
// The functions' evaluators then call GlobalDefines.PrepareAll/UnprepareAll,
// and those calls must not count: each environment counts once for itself.
int gEnvironmentWork = 0;

struct TEnvironmentWork {
  TEnvironmentWork() { ++gEnvironmentWork; }
  ~TEnvironmentWork() { --gEnvironmentWork; }
};

}  // namespace

// ---------------------------------------------------------------------------
// Embedded function and wrapper

TBVEvEmbeddedFunction::TBVEvEmbeddedFunction(std::string exprText)
    : fExprText(std::move(exprText)), fInnerEvaluator(std::make_unique<TBVEvaluator>()) {}

TBVEvEmbeddedFunction::~TBVEvEmbeddedFunction() {
  for (TBVEvElementWrapper* w : fWrappers) w->fTarget = nullptr;
}

TBVEvValue TBVEvEmbeddedFunction::EvaluateFrom(TBVFiFo&) {
  if (fBusy) return TBVEvValue::Error(RecursiveCall);
  // Cleared also when the evaluation raises, so the function stays usable.
  struct TBusy {
    bool& b;
    ~TBusy() { b = false; }
  } busy{fBusy};
  fBusy = true;
  return fInnerEvaluator->Evaluate();
}

void TBVEvEmbeddedFunction::ResetState() { fInnerEvaluator->ResetAggregates(); }

TBVEvElement* TBVEvEmbeddedFunction::ElementAt(int index) const {
  TBVFiFo* q = fInnerEvaluator->Queue();
  if (!q || index < 0 || index >= q->Count()) return nullptr;
  return q->Items(index);
}

TBVEvElementWrapper::TBVEvElementWrapper(TBVEvEmbeddedFunction* target, std::string name)
    : fTarget(target), fName(std::move(name)) {
  if (fTarget) fTarget->fWrappers.push_back(this);
}

TBVEvElementWrapper::~TBVEvElementWrapper() {
  if (!fTarget) return;
  auto& ws = fTarget->fWrappers;
  ws.erase(std::remove(ws.begin(), ws.end(), this), ws.end());
}

TBVEvValue TBVEvElementWrapper::EvaluateFrom(TBVFiFo& queue) {
  // The function was removed while this expression stayed prepared.
  if (!fTarget) return TBVEvValue::Error(EvFormat(UnknownFunction, {fName}));
  return fTarget->EvaluateFrom(queue);
}

// ---------------------------------------------------------------------------
// Environment

BV_IMPLEMENT_CLASS(TBVEvEnvironment, TStringList)

TBVEvEnvironment::TBVEvEnvironment() { SetOwnsObjects(true); }

TBVEvEnvironment::~TBVEvEnvironment() {
  fOwnDataSetList.reset();
  fDataSetList = nullptr;
  Clear();
  // Give back the count this environment holds on the global one.
  if (fPrepareDepth > 0 && !fIsGlobal) GlobalDefines().UnprepareAll();
}

void TBVEvEnvironment::Clear() {
  TEnvironmentWork work;
  TStringList::Clear();
}

void TBVEvEnvironment::Delete(int i) {
  TEnvironmentWork work;
  TStringList::Delete(i);
}

TBVDataSetList* TBVEvEnvironment::DataSetList() {
  if (!fDataSetList) {
    fOwnDataSetList = std::make_unique<TBVDataSetList>();
    fDataSetList = fOwnDataSetList.get();
  }
  return fDataSetList;
}

void TBVEvEnvironment::SetDataSetList(TBVDataSetList* list) {
  if (fOwnDataSetList && fOwnDataSetList.get() != list) fOwnDataSetList.reset();
  fDataSetList = list;
}

TBVEvEmbeddedFunction* TBVEvEnvironment::Function(int i) const {
  if (i < 0 || i >= Count()) return nullptr;
  return dynamic_cast<TBVEvEmbeddedFunction*>(Objects(i));
}

int TBVEvEnvironment::IndexOfFunction(const std::string& name) const { return IndexOf(EvUpperCase(name)); }

void TBVEvEnvironment::PrepareFunction(TBVEvEmbeddedFunction* f) {
  TBVEvaluator* e = f->InnerEvaluator();
  e->SetDataSetList(DataSetList());
  e->SetLocalEnvironment(this);
  e->PrepareExpr(f->ExprText());
}

void TBVEvEnvironment::DefineFunction(const std::string& name, const std::string& text) {
  std::string upper = EvUpperCase(name);
  int i = IndexOf(upper);
  if (i >= 0 && Function(i)) return;
  auto* f = new TBVEvEmbeddedFunction(text);
  if (i >= 0)
    SetObjects(i, f);  // a stored name that came without a text
  else
    AddObject(upper, f);
  if (IsPrepared()) {
    TEnvironmentWork work;
    PrepareFunction(f);
  }
}

void TBVEvEnvironment::RemoveFunction(const std::string& name) {
  int i = IndexOfFunction(name);
  if (i >= 0) Delete(i);
}

std::unique_ptr<TBVEvElement> TBVEvEnvironment::MakeElement(const std::string& name) {
  if (TBVEvEmbeddedFunction* f = Function(IndexOfFunction(name)))
    return std::make_unique<TBVEvElementWrapper>(f, name);
  return std::make_unique<TBVEvElementError>(EvFormat(UnknownFunction, {name}));
}

TBVEvValue TBVEvEnvironment::EvaluateFunction(const std::string& name) {
  TBVEvEmbeddedFunction* f = Function(IndexOfFunction(name));
  if (!f) return TBVEvValue::Error(std::string());
  TBVFiFo unused;
  return f->EvaluateFrom(unused);
}

TBVEvElement* TBVEvEnvironment::ConstantElement(const std::string& name) {
  TBVEvEmbeddedFunction* f = Function(IndexOfFunction(name));
  return f ? f->ElementAt(0) : nullptr;
}

void TBVEvEnvironment::AssignInteger(TBVEvElement* element, int32_t number) {
  if (auto* c = dynamic_cast<TBVEvElementConstant*>(element)) c->SetValue(TBVEvValue::Integer(number));
}

void TBVEvEnvironment::AssignString(TBVEvElement* element, const std::string& text) {
  if (auto* s = dynamic_cast<TBVEvElementString*>(element)) s->SetText(text);
}

void TBVEvEnvironment::AssignConstant(TBVEvElement* element, const TBVEvValue& value) {
  if (auto* c = dynamic_cast<TBVEvElementConstant*>(element))
    c->SetValue(value);
  else if (auto* s = dynamic_cast<TBVEvElementString*>(element); s && value.Kind == evkString)
    s->SetText(value.StringValue);
}

void TBVEvEnvironment::PrepareAll() {
  // A global function's evaluator preparing inside some environment's own work.
  if (fIsGlobal && gEnvironmentWork > 0) return;
  if (++fPrepareDepth != 1) return;
  // Functions of this environment may use global ones: hold the global
  // environment prepared for as long as this one is.
  if (!fIsGlobal) GlobalDefines().PrepareAll();
  TEnvironmentWork work;
  for (int i = 0; i < Count(); ++i)
    if (TBVEvEmbeddedFunction* f = Function(i)) PrepareFunction(f);
}

void TBVEvEnvironment::UnprepareAll() {
  if (fIsGlobal && gEnvironmentWork > 0) return;
  // An unpaired call must not drive the count below zero.
  if (fPrepareDepth == 0 || --fPrepareDepth != 0) return;
  {
    TEnvironmentWork work;
    for (int i = 0; i < Count(); ++i)
      if (TBVEvEmbeddedFunction* f = Function(i)) f->InnerEvaluator()->UnprepareExpr();
  }
  if (!fIsGlobal) GlobalDefines().UnprepareAll();
}

void TBVEvEnvironment::DefineProperties(TFiler& filer) {
  TStringList::DefineProperties(filer);
  filer.DefineProperty(
      "DATA",
      [this](TReader& r) {
        // Names come first ("Strings"); each name gets the text at its
        // position, and texts beyond the last name have nowhere to go.
        r.ReadListBegin();
        for (int i = 0; !r.EndOfList(); ++i) {
          std::string text = r.ReadString();
          if (i < Count() && !Function(i)) SetObjects(i, new TBVEvEmbeddedFunction(text));
        }
        r.ReadListEnd();
      },
      [this](TWriter& w) {
        w.WriteListBegin();
        // A name without a function keeps its place with an empty text.
        for (int i = 0; i < Count(); ++i) {
          TBVEvEmbeddedFunction* f = Function(i);
          w.WriteString(f ? f->ExprText() : std::string());
        }
        w.WriteListEnd();
      },
      true);
}

namespace {

// A string literal of the text (literals have no escapes).
std::string Quoted(const std::string& text) {
  std::string q;
  q.reserve(text.size() + 2);
  q += '\'';
  q += text;
  q += '\'';
  return q;
}

}  // namespace

TBVEvEnvironment& GlobalDefines() {
  // Never destroyed: evaluators freed during static destruction still reach it.
  static TBVEvEnvironment* global = [] {
    auto* env = new TBVEvEnvironment();
    env->fIsGlobal = true;
    env->DefineFunction("AppStartTime", Quoted(EvStartTimeText()));
    env->DefineFunction("AppStartDate", Quoted(EvStartDateText()));
    env->DefineFunction("AppName", Quoted(EvAppTitle()));
    return env;
  }();
  return *global;
}
