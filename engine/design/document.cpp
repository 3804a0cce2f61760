/*
 * Keeps one form as a live component tree, along with a selection of its controls and undo and
 * redo stacks that hold whole-form text snapshots. Every edit runs through Change or between
 * BeginGesture and EndGesture. The form text is captured first, the edit runs, and the old text is
 * pushed for undo only if the text actually changed. Undo and Redo re-read a snapshot into a new
 * root through Restore, which then finds the selected controls again by name, because the old
 * pointers die with the old root. Copy and paste also work on form text, cutting object blocks out
 * of Text and reading them back through a scratch form. OnChanged hears of each change, with true
 * only when the whole tree was reloaded.
 */
#include <brevia/design/document.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include <brevia/controls/controls.h>
#include <brevia/controls/label.h>
#include <brevia/core/brevia.h>
#include <brevia/core/groups.h>
#include <brevia/core/printable.h>
#include <brevia/core/subdetail.h>
#include <brevia/classes/strings.h>
#include <brevia/component/control.h>
#include <brevia/streaming/formtext.h>
#include <brevia/expr/environment.h>
#include <brevia/expr/errors.h>
#include <brevia/sysutils/errors.h>
#include "platform/sysutils/scopeexit.h"

namespace {

// The blank form that New reads: a query and a report with a page header band and a detail band.
const char* kBlankTemplate = R"(object ReportForm: TForm
  object Query1: TQuery
    SQL.Strings = (
      'select * from TABLE1')
  end
  object Brevia1: TBrevia
    Width = 794
    Height = 1123
    DataSet = Query1
    Page.PaperSize = A4
    Units = MM
    object PageHeaderBand1: TBVBand
      Size.Values = (
        100.000000
        1900.000000)
      BandType = rbPageHeader
    end
    object DetailBand1: TBVBand
      Size.Values = (
        70.000000
        1900.000000)
      BandType = rbDetail
    end
  end
end
)";

// Only the root and the components in its own list are checked, not deeper owners. The result is
// nullptr when none is a report, and callers either throw or do nothing in that case.
TCustomBrevia* FirstReport(const TComponent& root) {
  if (auto* r = dynamic_cast<TCustomBrevia*>(const_cast<TComponent*>(&root))) return r;
  for (TComponent* c : root.ComponentList())
    if (auto* r = dynamic_cast<TCustomBrevia*>(c)) return r;
  return nullptr;
}

// The controls of the selection without those inside another selected one:
// moving a band already moves what stands on it.
std::vector<TControl*> Outermost(const std::vector<TControl*>& selection) {
  std::vector<TControl*> out;
  for (TControl* c : selection) {
    bool inside = false;
    // Every ancestor is checked, not only the direct parent. For example, selecting band B and
    // label L on B yields only B.
    for (TControl* p = c->Parent(); p && !inside; p = p->Parent())
      inside = std::find(selection.begin(), selection.end(), p) != selection.end();
    if (!inside) out.push_back(c);
  }
  return out;
}

}  // namespace

// The placeholder name is only needed to parse the template. Clearing it makes Save throw until
// SaveAs gives the document a file name.
std::unique_ptr<TBVDesignDocument> TBVDesignDocument::New() {
  auto doc = FromText(kBlankTemplate, "untitled.dfm");
  doc->fFileName.clear();
  return doc;
}

std::unique_ptr<TBVDesignDocument> TBVDesignDocument::Open(const std::string& path) {
  // The classes are registered before reading, so the class names in the file can be found. If the
  // read throws, the new document is freed and nothing is returned.
  RegisterBreviaClasses();
  std::unique_ptr<TBVDesignDocument> doc(new TBVDesignDocument);
  doc->Adopt(std::unique_ptr<TComponent>(ReadComponentFile(path)));
  doc->fFileName = path;
  return doc;
}

std::unique_ptr<TBVDesignDocument> TBVDesignDocument::FromText(std::string_view text, const std::string& fileName) {
  RegisterBreviaClasses();
  std::unique_ptr<TBVDesignDocument> doc(new TBVDesignDocument);
  doc->Adopt(std::unique_ptr<TComponent>(ReadComponentText(text, fileName)));
  doc->fFileName = fileName;
  return doc;
}

TBVDesignDocument::~TBVDesignDocument() = default;

void TBVDesignDocument::Adopt(std::unique_ptr<TComponent> root) {
  // The selection is cleared first, because its pointers belong to the root that the next line
  // destroys.
  fSelection.clear();
  fRoot = std::move(root);
  fRoot->SetDesigning(true);
  // Counts root replacements, so any change of the tree's identity, including each Restore, bumps
  // it.
  ++fGeneration;
}

// The report is looked up afresh on each call, so it follows the new root after Restore.
TCustomBrevia* TBVDesignDocument::Report() const { return FirstReport(*fRoot); }

// This text is the key that Change, the gestures and Undo compare and store.
std::string TBVDesignDocument::Text() const { return WriteComponentText(*fRoot); }

void TBVDesignDocument::Save() {
  // The modified flag is cleared only after the write returns, so a failed write leaves the
  // document marked as modified.
  if (fFileName.empty()) throw EStreamError("The template has no file name yet: use Save As");
  WriteComponentFile(*fRoot, fFileName);
  fModified = false;
  Changed(false);
}

void TBVDesignDocument::SaveAs(const std::string& path) {
  // The new name is taken only after the write succeeds, so a failed SaveAs keeps the old name.
  WriteComponentFile(*fRoot, path);
  fFileName = path;
  fModified = false;
  Changed(false);
}

// ------------------------------------------------------------------ selection

void TBVDesignDocument::Select(TControl* control, bool add) {
  // Without add, the control replaces the selection. With add, it toggles the control. Example:
  // from {A}, Select(B, true) gives {A,B}, then Select(A, true) gives {B}, and Select(nullptr)
  // gives {}. The selection is not part of the form text, so it never makes an undo step.
  if (!add) fSelection.clear();
  if (control) {
    auto it = std::find(fSelection.begin(), fSelection.end(), control);
    if (it == fSelection.end())
      fSelection.push_back(control);
    else if (add)
      fSelection.erase(it);  // Shift-click on a selected control takes it out
  }
  Changed(false);
}

void TBVDesignDocument::SelectAll() {
  fSelection.clear();
  // Takes only printable controls that stand directly on the report's bands. The bands themselves
  // are not selected, and with no report the selection stays empty.
  if (TCustomBrevia* r = Report())
    for (TBVCustomBand* b : r->BandList())
      for (TControl* c : b->ControlList())
        if (dynamic_cast<TBVPrintable*>(c)) fSelection.push_back(c);
  Changed(false);
}

void TBVDesignDocument::ClearSelection() { Select(nullptr); }

bool TBVDesignDocument::IsSelected(const TControl* control) const {
  return std::find(fSelection.begin(), fSelection.end(), control) != fSelection.end();
}

// -------------------------------------------------------------------- changes

void TBVDesignDocument::Change(const std::function<void()>& change) {
  // Inside a gesture there is no snapshot and no rollback here: the outermost EndGesture records
  // one step for the whole gesture.
  if (fGestureDepth > 0) {
    change();
    Changed(false);
    return;
  }
  const std::string before = Text();
  {
    // Whatever the change did before it failed is undone.
    TScopeUndo undo([&] {
      // Comparing first skips the reload when the failed change left no trace, which keeps the
      // callers' component pointers valid. After a real reload those pointers are stale.
      if (Text() != before) Restore(before);
    });
    change();
    undo.Release();
  }
  // A change that leaves the text as it was, such as setting a property to its present value,
  // records no step and does not mark the document as modified.
  if (Text() == before) return;
  fUndo.push_back(before);
  fRedo.clear();
  fModified = true;
  Changed(false);
}

void TBVDesignDocument::BeginGesture() {
  // Gestures nest, and only the outermost one captures the start. Begin, Begin, End, End therefore
  // gives one snapshot and at most one undo step.
  if (fGestureDepth++ == 0) fGestureStart = Text();
}

void TBVDesignDocument::EndGesture() {
  // An unmatched EndGesture is ignored, and an inner one only lowers the depth.
  if (fGestureDepth == 0 || --fGestureDepth > 0) return;
  if (Text() == fGestureStart) return;
  // The moved-from start text is not read again until the next outermost BeginGesture assigns it.
  fUndo.push_back(std::move(fGestureStart));
  fRedo.clear();
  fModified = true;
  Changed(false);
}

void TBVDesignDocument::MoveSelection(int dx, int dy) {
  // An empty selection or a zero offset returns before Change, so no snapshot is taken.
  if (fSelection.empty() || (dx == 0 && dy == 0)) return;
  Change([&] {
    for (TControl* c : Outermost(fSelection)) {
      // A band is not moved. dy changes its height instead, clamped at 0 (height 70 with dy -100
      // gives 0), and dx is ignored. Other controls move freely and are not kept inside their
      // band.
      if (dynamic_cast<TBVCustomBand*>(c))
        c->SetBounds(c->Left(), c->Top(), c->Width(), std::max(0, c->Height() + dy));
      else
        c->SetBounds(c->Left() + dx, c->Top() + dy, c->Width(), c->Height());
    }
  });
}

void TBVDesignDocument::ResizeSelection(int dw, int dh) {
  if (fSelection.empty() || (dw == 0 && dh == 0)) return;
  Change([&] {
    // Uses the whole selection rather than Outermost, so a band and a label on it are both
    // resized.
    for (TControl* c : fSelection) {
      // An auto-sized label would take its size back at once: sizing it by
      // hand switches that off, as dragging its handles does.
      if (auto* label = dynamic_cast<TBVCustomLabel*>(c); label && label->AutoSize()) label->SetAutoSize(false);
      // The width never drops below 1, and the height stays at least 1 for controls and at least 0
      // for bands. Example: width 5 with dw -10 gives 1.
      c->SetBounds(c->Left(), c->Top(), std::max(1, c->Width() + dw), std::max(dynamic_cast<TBVCustomBand*>(c) ? 0 : 1, c->Height() + dh));
    }
  });
}

void TBVDesignDocument::SetBounds(TControl& control, int left, int top, int width, int height) {
  // One undo step on its own, or part of the surrounding gesture.
  Change([&] { control.SetBounds(left, top, width, height); });
}

namespace {

// The selected printable controls; the first is the one the others follow.
std::vector<TControl*> Printables(const std::vector<TControl*>& selection) {
  std::vector<TControl*> out;
  for (TControl* c : selection)
    if (dynamic_cast<TBVPrintable*>(c)) out.push_back(c);
  return out;
}

}  // namespace

void TBVDesignDocument::AlignSelection(TAlignEdge edge) {
  // The order of the selection is kept, so the first selected printable control is the lead. The
  // lead stays where it is, and the others are placed relative to it.
  const std::vector<TControl*> controls = Printables(fSelection);
  if (controls.size() < 2) return;
  const TControl& lead = *controls[0];
  Change([&] {
    for (size_t i = 1; i < controls.size(); ++i) {
      TControl& c = *controls[i];
      int left = c.Left(), top = c.Top();
      switch (edge) {
        case alLefts: left = lead.Left(); break;
        // Example: lead Left 10 and Width 100 with a control 40 wide gives left 70, so the right
        // edges meet at 110.
        case alRights: left = lead.Left() + lead.Width() - c.Width(); break;
        case alTops: top = lead.Top(); break;
        case alBottoms: top = lead.Top() + lead.Height() - c.Height(); break;
        // Integer division truncates. Lead width 100 and control width 41 give an offset of 29, so
        // odd differences lean left.
        case alHorizontalCenters: left = lead.Left() + (lead.Width() - c.Width()) / 2; break;
        case alVerticalCenters: top = lead.Top() + (lead.Height() - c.Height()) / 2; break;
      }
      // Sizes are kept, and the new positions are not clamped to the band.
      c.SetBounds(left, top, c.Width(), c.Height());
    }
  });
}

void TBVDesignDocument::SameSizeSelection(bool width, bool height) {
  const std::vector<TControl*> controls = Printables(fSelection);
  if (controls.size() < 2) return;
  const TControl& lead = *controls[0];
  Change([&] {
    for (size_t i = 1; i < controls.size(); ++i) {
      TControl& c = *controls[i];
      // With both flags false the text stays the same, so Change records nothing.
      c.SetBounds(c.Left(), c.Top(), width ? lead.Width() : c.Width(), height ? lead.Height() : c.Height());
    }
  });
}

void TBVDesignDocument::SetProperty(TComponent& component, std::string_view property, std::string_view value) {
  // The property is set through a text path from the root that starts with the component's name,
  // so a nameless component cannot be reached. The property may itself be dotted, as in
  // "Label1.Font.Size".
  if (component.Name().empty()) throw EReadError("A component without a name cannot be edited");
  const std::string path = component.Name() + "." + std::string(property);
  Change([&] { SetPropertyText(*fRoot, path, value); });
}

void TBVDesignDocument::SetProperties(const std::vector<TPropertyEdit>& edits) {
  // All names are checked before any edit, so one nameless component stops the whole batch while
  // nothing has changed yet. The batch is a single undo step.
  for (const TPropertyEdit& e : edits)
    if (e.component->Name().empty()) throw EReadError("A component without a name cannot be edited");
  Change([&] {
    for (const TPropertyEdit& e : edits) SetPropertyText(*fRoot, e.component->Name() + "." + e.property, e.value);
  });
}

namespace {

// The string list a (possibly dotted) property holds.
TStrings& StringsOf(TComponent& component, std::string_view property) {
  // Walks the dotted path one segment at a time. Each segment must be an object property with a
  // non-null value on the current object, and the last object must be a string list. Otherwise the
  // error names the full path.
  TPersistent* obj = &component;
  std::string_view rest = property;
  for (;;) {
    const size_t dot = rest.find('.');
    const std::string name(rest.substr(0, dot));
    const TPropInfo* p = obj->ClassInfo().FindProp(name);
    if (!p || p->Kind != TPropKind::Object || !p->GetObject(*obj))
      throw EReadError(component.Name() + "." + std::string(property) + ": not a list of lines");
    obj = p->GetObject(*obj);
    if (dot == std::string_view::npos) break;
    rest = rest.substr(dot + 1);
  }
  auto* strings = dynamic_cast<TStrings*>(obj);
  if (!strings) throw EReadError(component.Name() + "." + std::string(property) + ": not a list of lines");
  return *strings;
}

}  // namespace

void TBVDesignDocument::SetLines(TComponent& component, std::string_view property, std::string_view text) {
  // The list is found before the snapshot, so a bad path throws without touching the undo stacks.
  TStrings& lines = StringsOf(component, property);
  Change([&] { lines.SetText(text); });
}

std::string TBVDesignDocument::Lines(TComponent& component, std::string_view property) const {
  return StringsOf(component, property).Text();
}

namespace {

TBVEvEnvironment& EnvironmentOf(TComponent& component, std::string_view property) {
  // Beyond StringsOf, the list must also be an expression environment.
  auto* env = dynamic_cast<TBVEvEnvironment*>(&StringsOf(component, property));
  if (!env) throw EReadError(component.Name() + "." + std::string(property) + ": not a list of functions");
  return *env;
}

}  // namespace

TBVDesignDocument::TFunctionList TBVDesignDocument::Functions(TComponent& component, std::string_view property) const {
  TBVEvEnvironment& env = EnvironmentOf(component, property);
  TFunctionList out;
  for (int i = 0; i < env.Count(); ++i) {
    const TBVEvEmbeddedFunction* f = env.Function(i);
    // Each pair is the function's name and its expression text. An entry with no function object
    // gets empty text.
    out.emplace_back(env.Strings(i), f ? f->ExprText() : std::string());
  }
  return out;
}

void TBVDesignDocument::SetFunctions(TComponent& component, std::string_view property, const TFunctionList& functions) {
  TBVEvEnvironment& env = EnvironmentOf(component, property);
  std::vector<std::string> names;
  for (const auto& [name, text] : functions) {
    std::string upper = name;
    // Names are upper-cased byte by byte in ASCII. Only names made entirely of blanks are
    // rejected, so leading and trailing spaces stay in a name.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    if (upper.find_first_not_of(" \t") == std::string::npos)
      throw EReadError(component.Name() + "." + std::string(property) + ": a function needs a name");
    // Duplicates are found after upper-casing, so "total" and "Total" both become "TOTAL" and the
    // call throws. All checks run before Change, so a rejected list leaves the environment as it
    // was.
    if (std::find(names.begin(), names.end(), upper) != names.end())
      throw EReadError(component.Name() + "." + std::string(property) + ": there are two functions named " + upper);
    names.push_back(upper);
  }
  Change([&] {
    env.Clear();
    // names[i] belongs to functions[i], since every entry pushed exactly one name. The old
    // functions are dropped and the new ones are defined in the given order as one undo step.
    for (size_t i = 0; i < names.size(); ++i) env.DefineFunction(names[i], functions[i].second);
  });
}

std::string TBVDesignDocument::UniqueName(const std::string& stem) const {
  return UniqueComponentName(*fRoot, stem);
}

TBVCustomBand* TBVDesignDocument::AddBand(TBVBandType type) {
  // Group headers and sub-details have their own builders. Here they get no footer and no header.
  if (type == rbGroupHeader) return AddGroup(false);
  if (type == rbSubDetail) return AddSubDetail(false, false);
  TCustomBrevia* report = Report();
  if (!report) throw EBVTemplateError("The form holds no report");
  TBVCustomBand* band = nullptr;
  Change([&] {
    // The root owns the band, so it is written and named with the form, while the report is its
    // parent on the page.
    auto* b = new TBVBand(fRoot.get());
    b->SetName(UniqueName(BandTypeNameStem(type)));
    b->SetDesigning(true);
    b->SetBandType(type);
    b->SetParent(report);
    band = b;
  });
  // Selection happens after Change, so the selection is not part of the step. If Change throws,
  // the form is rolled back and this line is never reached.
  Select(band);
  return band;
}

TBVCustomBand* TBVDesignDocument::AddGroup(bool withFooter) {
  TCustomBrevia* report = Report();
  if (!report) throw EBVTemplateError("The form holds no report");
  TBVGroup* group = nullptr;
  Change([&] {
    group = new TBVGroup(fRoot.get());
    group->SetName(UniqueName(BandTypeNameStem(rbGroupHeader)));
    group->SetDesigning(true);
    group->SetParent(report);
    // The group's master is the report, and the optional footer is a separate band linked to it,
    // made in the same undo step.
    group->SetMaster(report);
    if (withFooter) {
      auto* footer = new TBVBand(fRoot.get());
      footer->SetName(UniqueName(BandTypeNameStem(rbGroupFooter)));
      footer->SetDesigning(true);
      footer->SetBandType(rbGroupFooter);
      footer->SetParent(report);
      group->SetFooterBand(footer);
    }
  });
  Select(group);
  return group;
}

TBVCustomBand* TBVDesignDocument::AddSubDetail(bool withHeader, bool withFooter) {
  TCustomBrevia* report = Report();
  if (!report) throw EBVTemplateError("The form holds no report");
  TBVSubDetail* sub = nullptr;
  Change([&] {
    sub = new TBVSubDetail(fRoot.get());
    sub->SetName(UniqueName(BandTypeNameStem(rbSubDetail)));
    sub->SetDesigning(true);
    sub->SetParent(report);
    sub->SetMaster(report);
    // The header and footer are switched on through the sub-detail's Bands(), not by creating
    // bands here.
    if (withHeader) sub->Bands()->SetHasHeader(true);
    if (withFooter) sub->Bands()->SetHasFooter(true);
  });
  Select(sub);
  return sub;
}

namespace {

// Whether a control there would overlap none of the band's printable controls but `self`.
bool Free(const TBVCustomBand& band, const TControl* self, int left, int top, int width, int height) {
  for (const TControl* c : band.ControlList()) {
    // Bands and other non-printable children are never obstacles.
    if (c == self || !dynamic_cast<const TBVPrintable*>(c)) continue;
    // Edges are half-open, so touching is allowed. A control at Left 0 and Width 10 does not block
    // a candidate at left 10, because 10 < 10 is false.
    if (left < c->Left() + c->Width() && c->Left() < left + width && top < c->Top() + c->Height() &&
        c->Top() < top + height)
      return false;
  }
  return true;
}

// Inside the band as far as the control fits: a control below the band's foot
// is cut off on the page.
int Within(int v, int size, int room) { return std::max(0, std::min(v, room - size)); }

}  // namespace

bool TBVDesignDocument::FreeSpot(const TBVCustomBand& band, int width, int height, int step, int& left,
                                 int& top) const {
  // A step below 1 would stop the scan from advancing, so it is raised to 1.
  step = std::max(1, step);
  // Scans rows from y 4 and columns from x 8, and the first free rectangle wins. The first row and
  // column are tried even when the control does not fit in the band. If nothing is free, the
  // result is (8, 4) and false.
  for (int y = 4; y == 4 || y + height <= band.Height(); y += step)
    for (int x = 8; x == 8 || x + width <= band.Width(); x += step)
      if (Free(band, nullptr, x, y, width, height)) {
        left = x;
        top = y;
        return true;
      }
  left = 8;
  top = 4;
  return false;
}

TBVPrintable* TBVDesignDocument::AddControlInFreeSpot(const std::string& className, TBVCustomBand& band, int step) {
  TBVPrintable* control = nullptr;
  // The gesture makes creating and placing the control one undo step. The guard ends the gesture
  // on every exit, so the depth does not stay raised after an exception.
  BeginGesture();
  TScopeUndo end([&] { EndGesture(); });
  // The control is made first because its size, and so the spot it needs, is known only once it
  // exists.
  control = AddControl(className, band, 8, 4);
  int left = 8, top = 4;
  FreeSpot(band, control->Width(), control->Height(), step, left, top);
  if (left != control->Left() || top != control->Top()) SetBounds(*control, left, top, control->Width(), control->Height());
  end.Now();
  return control;
}

TBVPrintable* TBVDesignDocument::AddControl(const std::string& className, TBVCustomBand& band, int left, int top,
                                            int width, int height) {
  const TClassInfo* info = FindClass(className);
  // The class must be registered, creatable, and derived from TBVPrintable.
  if (!info || !info->CanCreate() || !info->InheritsFrom(&TBVPrintable::StaticClassInfo()))
    throw EBVTemplateError("'" + className + "' is not a printable control class");
  TBVPrintable* control = nullptr;
  Change([&] {
    // The unique_ptr deletes the control if any later step throws. The release at the end hands it
    // to the root only after it is fully set up.
    std::unique_ptr<TComponent> made(info->Create(fRoot.get()));
    control = dynamic_cast<TBVPrintable*>(made.get());
    if (!control) throw EBVTemplateError("'" + className + "' is not a printable control class");
    // A class that gives itself a size (a chart, a barcode) keeps it; the
    // others start as a line of text.
    const bool ownSize = control->Width() > 10 || control->Height() > 10;
    const int ownWidth = ownSize ? control->Width() : 65, ownHeight = ownSize ? control->Height() : 17;
    // A leading T is dropped, so "TBVLabel" becomes the stem "BVLabel" before UniqueName makes it
    // unique.
    std::string stem = className.size() > 1 && className[0] == 'T' ? className.substr(1) : className;
    control->SetName(UniqueName(stem));
    control->SetDesigning(true);
    control->SetParent(&band);
    const int w = width > 0 ? width : ownWidth, h = height > 0 ? height : ownHeight;
    // Within clamps the position into the band. With band width 100 and w 65, left 90 becomes 35,
    // and a control wider than the band goes to 0.
    control->SetBounds(Within(left, w, band.Width()), Within(top, h, band.Height()), w, h);
    made.release();
  });
  Select(control);
  return control;
}

TBVPrintable* TBVDesignDocument::AddFieldText(TBVCustomBand& band, const std::string& dataSet,
                                             const std::string& field, int left, int top,
                                             TBVCustomBand* captionBand) {
  TBVPrintable* text = nullptr;
  // The data text, its two properties and the optional caption form one undo step.
  BeginGesture();
  // The half-made pair goes with the failed step.
  TScopeUndo failed([&] {
    // EndGesture pushes the start text only when the form changed, which is the same test that
    // guards the pop here. At the outermost gesture, a failure therefore leaves neither changes
    // nor an undo entry.
    const std::string start = fGestureStart;
    EndGesture();
    if (Text() != start) {
      Restore(start);
      fUndo.pop_back();
    }
  });
  {
    text = AddControl("TBVDBText", band, left, top);
    SetProperty(*text, "DataSet", dataSet);
    SetProperty(*text, "DataField", field);
    if (captionBand) {
      TBVPrintable* caption = AddControl("TBVLabel", *captionBand, left, 0);
      SetProperty(*caption, "Caption", field);
      // Sets the caption at the foot of its band. Height 100 and caption height 17 give top 83,
      // clamped at 0. The call runs inside the gesture, so the end snapshot includes it.
      caption->SetBounds(left, std::max(0, captionBand->Height() - caption->Height()), caption->Width(),
                         caption->Height());
      // Adding the caption selected it, so the data text is selected again.
      Select(text);
    }
  }
  failed.Release();
  EndGesture();
  return text;
}

TBVCustomBand* TBVDesignDocument::CaptionBandFor(const TBVCustomBand& band) const {
  TCustomBrevia* r = Report();
  // Only detail bands get a caption band. The first column header wins even if a page header came
  // earlier; otherwise the first page header is used, and nullptr if neither exists.
  if (!r || band.BandType() != rbDetail) return nullptr;
  TBVCustomBand* pageHeader = nullptr;
  for (TControl* c : r->ControlList()) {
    auto* b = dynamic_cast<TBVCustomBand*>(c);
    if (!b) continue;
    if (b->BandType() == rbColumnHeader) return b;
    if (b->BandType() == rbPageHeader && !pageHeader) pageHeader = b;
  }
  return pageHeader;
}

void TBVDesignDocument::DeleteSelection() {
  if (fSelection.empty()) return;
  // Outermost keeps a child from being deleted both on its own and with its band.
  std::vector<TControl*> doomed = Outermost(fSelection);
  fSelection.clear();
  // A band goes with its controls (they would stay on the form, unseen),
  // all in one step of undo.
  std::function<void(TControl*)> destroy = [&](TControl* c) {
    // Works on a copy, because the list is walked while its members are being deleted.
    for (TControl* child : std::vector<TControl*>(c->ControlList())) destroy(child);
    delete c;
  };
  Change([&] {
    for (TControl* c : doomed) destroy(c);
  });
  // This notifies even when the text did not change, so listeners also see the cleared selection.
  Changed(false);
}

std::string TBVDesignDocument::CopySelection() const {
  // Each selected control as its own object text, in selection order.
  std::string text;
  // Every block is cut from one snapshot of the whole form, so the blocks match what Save would
  // write.
  const std::string whole = Text();
  for (TControl* c : Outermost(fSelection)) {
    // The ": " after the name keeps "Label1" from matching "Label10".
    const std::string head = "object " + c->Name() + ": ";
    // The control's block: its header line down to the "end" at its indentation.
    size_t at = std::string::npos;
    size_t indent = 0;
    for (size_t pos = 0; pos < whole.size();) {
      size_t eol = whole.find('\n', pos);
      if (eol == std::string::npos) eol = whole.size();
      std::string_view line(whole.data() + pos, eol - pos);
      size_t sp = line.find_first_not_of(' ');
      if (sp != std::string_view::npos && line.substr(sp).rfind(head, 0) == 0) {
        at = pos;
        indent = sp;
        break;
      }
      pos = eol + 1;
    }
    if (at == std::string::npos) continue;
    // Only an "end" at exactly the header's indentation closes the block, so the ends of nested
    // children are passed over. A control that cannot be found is left out silently.
    const std::string endLine = "\n" + std::string(indent, ' ') + "end\n";
    size_t end = whole.find(endLine, at);
    if (end == std::string::npos) continue;
    // Strip the indentation so the block stands on its own.
    std::string block = whole.substr(at, end + endLine.size() - at);
    std::string out;
    for (size_t pos = 0; pos < block.size();) {
      size_t eol = block.find('\n', pos);
      if (eol == std::string::npos) eol = block.size();
      std::string line = block.substr(pos, eol - pos);
      // A line shorter than the indentation, such as an empty one, is kept as it is. With
      // indentation 4, "    end" becomes "end".
      out += (line.size() >= indent ? line.substr(indent) : line) + "\n";
      pos = eol + 1;
    }
    text += out;
  }
  return text;
}

// The controls are gone after this call, so their text has to be taken with CopySelection first.
void TBVDesignDocument::CutSelection() { DeleteSelection(); }

void TBVDesignDocument::BringSelectionToFront() {
  const std::vector<TControl*> controls = Printables(fSelection);
  if (controls.empty()) return;
  Change([&] {
    for (TControl* c : controls) {
      // BringToFront alone changes only the order under the parent. Removing and inserting the
      // component again also moves it in the owner's list, so the saved text and the undo
      // snapshots keep the new order.
      c->BringToFront();
      // The form is written in its owner's order, which is the order it reads back in.
      fRoot->RemoveComponent(c);
      fRoot->InsertComponent(c);
    }
  });
}

void TBVDesignDocument::Paste(std::string_view text, TBVCustomBand* band, int step) {
  // A quick check only. Malformed text still fails in the reader, inside Change, and rolls back.
  if (text.find("object ") == std::string_view::npos) throw EReadError("The clipboard holds no form text");
  TCustomBrevia* report = Report();
  if (!report) throw EBVTemplateError("The form holds no report");
  std::vector<TControl*> pasted;
  Change([&] {
    // Read the objects into a scratch form, then move them across with fresh names.
    // Their references to this form's components (a dataset) resolve here.
    TFormReader reader("clipboard");
    // Names the pasted text refers to but does not define are looked up in this form.
    reader.SetReferenceFallback(fRoot.get());
    std::unique_ptr<TComponent> scratch(
        reader.Read(ParseFormText("object Clipboard: TForm\n" + std::string(text) + "end\n", "clipboard")));
    std::vector<TComponent*> moved(scratch->ComponentList().begin(), scratch->ComponentList().end());
    for (TComponent* c : moved) {
      scratch->RemoveComponent(c);
      const std::string stem = [&] {
        std::string n = c->Name();
        while (!n.empty() && std::isdigit(static_cast<unsigned char>(n.back()))) n.pop_back();
        return n.empty() ? std::string("Component") : n;
      }();
      // The name is cleared before insertion, so it cannot clash with a component of the same name
      // already in the root.
      c->SetName("");
      fRoot->InsertComponent(c);
      c->SetName(UniqueName(stem));
      c->SetDesigning(true);
    }
    for (TComponent* c : moved) {
      auto* ctl = dynamic_cast<TControl*>(c);
      // Only top-level pasted controls are placed. Nested ones stay on their pasted parent, which
      // moved with them. Components that are not controls, such as a query, are moved but never
      // selected.
      if (!ctl || (ctl->Parent() && ctl->Parent() != scratch.get())) continue;
      if (dynamic_cast<TBVCustomBand*>(ctl))
        ctl->SetParent(report);
      else if (band)
        ctl->SetParent(band);
      else
        throw EBVTemplateError("Choose a band to paste controls on");
      pasted.push_back(ctl);
    }
    // A copy on the control it came from would hide it: one step of the grid
    // down and right, as often as there is one there already.
    for (TControl* c : pasted) {
      auto* on = dynamic_cast<TBVCustomBand*>(c->Parent());
      if (!on || dynamic_cast<TBVCustomBand*>(c) || step <= 0) continue;
      auto covers = [&] {
        for (TControl* o : on->ControlList())
          if (o != c && std::find(pasted.begin(), pasted.end(), o) == pasted.end() && o->Left() == c->Left() &&
              o->Top() == c->Top())
            return true;
        return false;
      };
      // Steps down and right while an earlier control sits at exactly the same place, for at most
      // 64 steps. With step 8, a copy at (8,4) over an original, next to another control at
      // (16,12), ends at (24,20). The loop stops early when Within pins the control at the band's
      // edge.
      for (int i = 0; i < 64 && covers(); ++i) {
        const int left = Within(c->Left() + step, c->Width(), on->Width());
        const int top = Within(c->Top() + step, c->Height(), on->Height());
        if (left == c->Left() && top == c->Top()) break;
        c->SetBounds(left, top, c->Width(), c->Height());
      }
    }
  });
  // The pointers are valid here, since only a failed change reloads the root.
  fSelection = pasted;
  Changed(false);
}

// ----------------------------------------------------------------------- undo

void TBVDesignDocument::Restore(const std::string& text) {
  std::vector<std::string> names;
  // Names are saved because Adopt clears the selection and the old pointers die with the old root.
  // Controls that are missing from the new text, or that are not controls, drop out.
  for (TControl* c : fSelection) names.push_back(c->Name());
  std::unique_ptr<TComponent> root(ReadComponentText(text, fFileName.empty() ? "untitled.dfm" : fFileName));
  Adopt(std::move(root));
  for (const std::string& n : names)
    if (auto* c = dynamic_cast<TControl*>(fRoot->FindComponent(n))) fSelection.push_back(c);
  // true tells listeners that every component pointer they hold is stale.
  Changed(true);
}

// Takes the newest text of `from`, keeping the present one on `to`.
void TBVDesignDocument::Step(std::vector<std::string>& from, std::vector<std::string>& to) {
  if (from.empty()) return;
  std::string text = std::move(from.back());
  from.pop_back();
  // The present text goes on the other stack so the step can be reversed. Example: undo [A, B]
  // with current C gives B, undo [A] and redo [C]. An empty stack does nothing.
  to.push_back(Text());
  // The document is marked as modified even when undo returns it to the saved text.
  fModified = true;
  Restore(text);
}

void TBVDesignDocument::Undo() { Step(fUndo, fRedo); }

void TBVDesignDocument::Redo() { Step(fRedo, fUndo); }

void TBVDesignDocument::Changed(bool reloaded) {
  // With no listener set, nothing happens.
  if (OnChanged) OnChanged(reloaded);
}

std::vector<std::string> TBVDesignDocument::ControlClasses() {
  RegisterBreviaClasses();
  std::vector<std::string> out;
  for (const TClassInfo* c : TClassRegistry::Instance().Classes())
    if (c->CanCreate() && c->InheritsFrom(&TBVPrintable::StaticClassInfo()) && c != &TBVPrintable::StaticClassInfo())
      out.push_back(c->Name());
  return out;
}
