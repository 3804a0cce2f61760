#pragma once
// Function environments: named expressions that other expressions use by name.

#include <memory>
#include <string>
#include <vector>

#include <brevia/expr/evaluator.h>
#include <brevia/classes/strings.h>

class TBVEvElementWrapper;

// One named function: an expression with its own evaluator.
class TBVEvEmbeddedFunction : public TBVEvElement {
 public:
  explicit TBVEvEmbeddedFunction(std::string exprText);
  ~TBVEvEmbeddedFunction() override;

  const std::string& ExprText() const { return fExprText; }
  TBVEvaluator* InnerEvaluator() const { return fInnerEvaluator.get(); }
  bool Busy() const { return fBusy; }

  // The function's value; the queue is not used. A use of the function inside
  // its own evaluation gives "Recursive calls not allowed".
  TBVEvValue EvaluateFrom(TBVFiFo& queue) override;
  void ResetState() override;
  // The element at that index of the prepared queue; nullptr when not prepared or past the end.
  TBVEvElement* ElementAt(int index) const;

 private:
  friend class TBVEvElementWrapper;
  std::string fExprText;
  std::unique_ptr<TBVEvaluator> fInnerEvaluator;
  bool fBusy = false;
  // Wrappers that stand for this function, told when it goes away.
  std::vector<TBVEvElementWrapper*> fWrappers;
};

// A use of an environment function inside an expression's queue.
class TBVEvElementWrapper : public TBVEvElement {
 public:
  TBVEvElementWrapper(TBVEvEmbeddedFunction* target, std::string name);
  ~TBVEvElementWrapper() override;
  // nullptr once the function has been removed from its environment.
  TBVEvEmbeddedFunction* Target() const { return fTarget; }
  TBVEvValue EvaluateFrom(TBVFiFo& queue) override;

 private:
  friend class TBVEvEmbeddedFunction;
  TBVEvEmbeddedFunction* fTarget;
  std::string fName;
};

// A list of upper-case function names, each owning its TBVEvEmbeddedFunction
// (a name read from a stored list may have none).
class TBVEvEnvironment : public TStringList {
  BV_DECLARE_CLASS(TBVEvEnvironment)
 public:
  TBVEvEnvironment();
  ~TBVEvEnvironment() override;

  void Clear() override;
  void Delete(int i) override;

  // Made empty and owned on first read when there is none.
  TBVDataSetList* DataSetList();
  void SetDataSetList(TBVDataSetList* list);
  int PrepareDepth() const { return fPrepareDepth; }

  // The function at a position; nullptr for a name without one.
  TBVEvEmbeddedFunction* Function(int i) const;
  // -1 when absent; case-insensitive.
  int IndexOfFunction(const std::string& name) const;

  // Adds the function unless the name exists; prepares it at once when the environment is prepared.
  void DefineFunction(const std::string& name, const std::string& text);
  void RemoveFunction(const std::string& name);
  // A wrapper for the named function, or a TBVEvElementError "Unknown function : NAME".
  std::unique_ptr<TBVEvElement> MakeElement(const std::string& name);
  // The named function's value; an error without a message when there is none.
  TBVEvValue EvaluateFunction(const std::string& name);
  // The first element of the named function's prepared queue (valid until it is
  // unprepared); nullptr when there is no such function or it is not prepared.
  TBVEvElement* ConstantElement(const std::string& name);
  // Overwrite a literal in place; elements of other classes and nullptr are ignored.
  static void AssignInteger(TBVEvElement* element, int32_t number);
  static void AssignString(TBVEvElement* element, const std::string& text);
  static void AssignConstant(TBVEvElement* element, const TBVEvValue& value);

  // Counted: the functions are prepared when the count becomes 1 and unprepared
  // when it returns to 0.
  void PrepareAll();
  void UnprepareAll();
  bool IsPrepared() const { return fPrepareDepth > 0; }

  // Adds "DATA": the expression texts in list order, after the names ("Strings").
  void DefineProperties(TFiler& filer) override;

 private:
  friend TBVEvEnvironment& GlobalDefines();
  void PrepareFunction(TBVEvEmbeddedFunction* f);

  TBVDataSetList* fDataSetList = nullptr;
  std::unique_ptr<TBVDataSetList> fOwnDataSetList;
  int fPrepareDepth = 0;
  bool fIsGlobal = false;
};

// A function defined for a scope, such as a run's own PAGECOUNT: added when
// `env` (null for none) lacks the name, and removed again at the end, so the
// stored list does not change. A function of that name already there stays.
class TBVScopedFunction {
 public:
  TBVScopedFunction(TBVEvEnvironment* env, std::string name, const std::string& text)
      : fEnv(env && env->IndexOfFunction(name) < 0 ? env : nullptr), fName(std::move(name)) {
    if (fEnv) fEnv->DefineFunction(fName, text);
  }
  ~TBVScopedFunction() {
    if (fEnv) fEnv->RemoveFunction(fName);
  }
  TBVScopedFunction(const TBVScopedFunction&) = delete;
  TBVScopedFunction& operator=(const TBVScopedFunction&) = delete;

 private:
  TBVEvEnvironment* fEnv;
  std::string fName;
};

// The process-wide environment with AppStartTime, AppStartDate and AppName.
TBVEvEnvironment& GlobalDefines();
