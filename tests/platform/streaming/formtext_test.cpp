/*
 * Reads and writes the textual form format. The test classes cover every property kind: integers,
 * booleans, floats, strings, enums, sets, nested objects, string lists, collections, component
 * references, events and custom defined properties. RegisterTestClasses runs once before any read,
 * and Read does this itself. A sample form is read and checked value by value, then written,
 * reread and written again to compare. The other tests cover errors that name the file and line
 * and leave no components behind, the nesting limit, replacing files whole, and setting one
 * property from command-line text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include <brevia/classes/strings.h>
#include <brevia/component/control.h>
#include <brevia/streaming/formtext.h>

namespace {

// Kind is registered with these names in enumerator order, so the text kGamma reads back as the
// third value.
enum TKind : uint8_t { kAlpha, kBeta, kGamma };
using TNotify = std::function<void(TObject*)>;

// A nested object with a defined list of floats, as size objects have.
class TSizeLike : public TPersistent {
  BV_DECLARE_CLASS(TSizeLike)
 public:
  TColor Color() const { return fColor; }
  void SetColor(TColor c) { fColor = c; }
  std::vector<long double> Values;
  // The list is cleared before it is filled, so reading into an existing object replaces Values
  // rather than appending to them.
  void DefineProperties(TFiler& f) override {
    f.DefineProperty(
        "Values",
        [this](TReader& r) {
          Values.clear();
          r.ReadListBegin();
          while (!r.EndOfList()) Values.push_back(r.ReadFloat());
          r.ReadListEnd();
        },
        [this](TWriter& w) {
          w.WriteListBegin();
          for (long double v : Values) w.WriteFloat(v);
          w.WriteListEnd();
        },
        true);
  }

 private:
  // This default matches the clBlack given as Color's default at registration.
  TColor fColor = clBlack;
};
BV_IMPLEMENT_CLASS(TSizeLike, TPersistent)

class TParamItem : public TCollectionItem {
  BV_DECLARE_CLASS(TParamItem)
 public:
  using TCollectionItem::TCollectionItem;
  const std::string& Name() const { return fName; }
  void SetName(const std::string& n) { fName = n; }

 private:
  std::string fName;
};
BV_IMPLEMENT_CLASS(TParamItem, TCollectionItem)

class TThing : public TControl {
  BV_DECLARE_CLASS(TThing)
 public:
  // The collection's factory makes one TParamItem for each item block that is read.
  explicit TThing(TComponent* owner)
      : TControl(owner), fItems(std::make_unique<TCollection>([](TCollection* c) {
          return std::make_unique<TParamItem>(c);
        })) {}
  // Clearing the source here withdraws the free notification, so a source that is freed later does
  // not call back into a destroyed TThing.
  ~TThing() override { SetSource(nullptr); }
  int64_t Count() const { return fCount; }
  void SetCount(int64_t v) { fCount = v; }
  bool Flag() const { return fFlag; }
  void SetFlag(bool v) { fFlag = v; }
  long double Ratio() const { return fRatio; }
  void SetRatio(long double v) { fRatio = v; }
  const std::string& Text() const { return fText; }
  void SetText(const std::string& v) { fText = v; }
  TKind Kind() const { return fKind; }
  void SetKind(TKind v) { fKind = v; }
  int Options() const { return fOptions; }
  void SetOptions(int v) { fOptions = v; }
  TSizeLike* Size() const { return fSize.get(); }
  TStringList* Lines() const { return fLines.get(); }
  TCollection* Items() const { return fItems.get(); }
  TComponent* Source() const { return fSource; }
  // The old source stops notifying and the new one starts. Notification can then null fSource when
  // the source is freed, which the deletion test relies on.
  void SetSource(TComponent* c) {
    if (fSource) fSource->RemoveFreeNotification(this);
    fSource = c;
    if (fSource) fSource->FreeNotification(this);
  }
  void SetOnFire(TNotify f) { OnFire = std::move(f); }
  void Notification(TComponent* c, TOperation op) override {
    TControl::Notification(c, op);
    if (op == opRemove && c == fSource) fSource = nullptr;
  }
  void Loaded() override {
    TControl::Loaded();
    loadedOrder = ++counter;
  }
  // On read the value goes into fontSize. On write the font's current Size is written.
  void DefineProperties(TFiler& f) override {
    f.DefineProperty(
        "FontSize", [this](TReader& r) { fontSize = static_cast<int>(r.ReadInteger()); },
        [this](TWriter& w) { w.WriteInteger(Font()->Size()); }, true);
  }

  TNotify OnFire;
  int fontSize = 0;
  int loadedOrder = 0;
  // This counter is shared by every TThing and never reset, so tests compare only the relative
  // order of loadedOrder values.
  static inline int counter = 0;

 private:
  int64_t fCount = 0;
  bool fFlag = false;
  long double fRatio = 0;
  std::string fText;
  TKind fKind = kAlpha;
  int fOptions = 0;
  // The nested objects exist from construction, so the Object properties registered for Size,
  // Lines and Items always have a target to read into.
  std::unique_ptr<TSizeLike> fSize = std::make_unique<TSizeLike>();
  std::unique_ptr<TStringList> fLines = std::make_unique<TStringList>();
  std::unique_ptr<TCollection> fItems;
  TComponent* fSource = nullptr;
};
BV_IMPLEMENT_COMPONENT(TThing, TControl)

class TPlain : public TComponent {
  BV_DECLARE_CLASS(TPlain)
 public:
  using TComponent::TComponent;
};
BV_IMPLEMENT_COMPONENT(TPlain, TComponent)

class TTestForm : public TForm {
  BV_DECLARE_CLASS(TTestForm)
 public:
  explicit TTestForm(TComponent* owner) : TForm(owner) {
    // OnFire = ThingFire in form text resolves to this named method. Each call raises fired by
    // one.
    Methods().Add("ThingFire", TNotify([this](TObject*) { ++fired; }));
  }
  int fired = 0;
};
BV_IMPLEMENT_COMPONENT(TTestForm, TForm)

void RegisterTestClasses() {
  // This guard makes the registration run once per process, however many tests call it.
  static bool done = false;
  if (done) return;
  done = true;
  RegisterComponentClasses();
  // Passing ColorIdents lets colours read and write as names such as clRed rather than numbers.
  TSizeLike::StaticClassInfo().Int("Color", &TSizeLike::Color, &TSizeLike::SetColor, clBlack, &ColorIdents());
  TParamItem::StaticClassInfo().Str("Name", &TParamItem::Name, &TParamItem::SetName);
  TClassInfo& t = TThing::StaticClassInfo();
  t.Int("Count", &TThing::Count, &TThing::SetCount, 0);
  t.Bool("Flag", &TThing::Flag, &TThing::SetFlag, false);
  t.Float("Ratio", &TThing::Ratio, &TThing::SetRatio, 0.0L);
  t.Str("Text", &TThing::Text, &TThing::SetText);
  t.Enum("Kind", {"kAlpha", "kBeta", "kGamma"}, &TThing::Kind, &TThing::SetKind, std::optional<TKind>(kAlpha));
  // The set names map to bits by position. [FirstPageHeader, LastPageFooter] reads as 1 + 2 = 3,
  // which the first test expects.
  t.Set("Options", {"FirstPageHeader", "LastPageFooter", "Other"}, &TThing::Options, &TThing::SetOptions, 0);
  t.Object("Size", &TThing::Size);
  t.Object("Lines", &TThing::Lines);
  t.Object("Items", &TThing::Items);
  t.Ref("Source", &TThing::Source, &TThing::SetSource);
  t.Event("OnFire", &TThing::SetOnFire);
  // The class is registered after all its properties are added to its class info.
  RegisterClass(t);
  RegisterClass(TPlain::StaticClassInfo());
  RegisterClass(TTestForm::StaticClassInfo());
}

// The sample touches each property kind. Thing1 names Query1 before Query1 is declared, Thing2 is
// nested inside Thing1, and Text mixes a doubled quote with #-coded characters.
const char* kForm = R"(object Form2: TTestForm
  Left = 192
  Top = 107
  Width = 870
  Height = 640
  Caption = 'Form2'
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  OldCreateOrder = False
  PixelsPerInch = 96
  TextHeight = 13
  object Thing1: TThing
    Left = 38
    Top = 38
    Width = 718
    Height = 40
    Count = -42
    Flag = True
    Ratio = 105.833333333333
    Text = 'it''s '#27161#38988' x'
    Kind = kGamma
    Options = [FirstPageHeader, LastPageFooter]
    Size.Color = clRed
    Size.Values = (
      100.000000000000000000
      2970
      1899.70833333333)
    Lines.Strings = (
      'select * from mrast'
      'where a = :a')
    Items = <
      item
        Name = 'a'
      end
      item
        Name = 'b'
      end>
    Source = Query1
    OnFire = ThingFire
    Font.Charset = CHINESEBIG5_CHARSET
    Font.Height = -16
    Font.Name = #26032#32048#26126#39636
    ParentFont = False
    FontSize = 12
    object Thing2: TThing
      Source = Query1
      Color = $00C0C0C0
    end
  end
  object Query1: TPlain
    Left = 8
    Top = 16
  end
end
)";

// The null arguments give the result neither a parent nor an owner. The caller takes ownership of
// the returned root.
std::unique_ptr<TComponent> Read(const std::string& text, std::vector<std::string>* warnings = nullptr) {
  RegisterTestClasses();
  return std::unique_ptr<TComponent>(ReadComponentText(text, "test.dfm", nullptr, nullptr, warnings));
}

}  // namespace

TEST(FormText, ReadsEveryKindOfValue) {
  auto form = Read(kForm);
  auto* f = dynamic_cast<TTestForm*>(form.get());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Name(), "Form2");
  EXPECT_EQ(f->Caption(), "Form2");
  EXPECT_EQ(f->Width(), 870);
  auto* t = dynamic_cast<TThing*>(f->FindComponent("Thing1"));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Parent(), f);
  EXPECT_EQ(t->Count(), -42);
  EXPECT_TRUE(t->Flag());
  // Exact equality shows the reader keeps every digit of the text as a long double.
  EXPECT_EQ(t->Ratio(), 105.833333333333L);
  EXPECT_EQ(t->Text(), "it's 標題 x");
  EXPECT_EQ(t->Kind(), kGamma);
  EXPECT_EQ(t->Options(), 3);
  EXPECT_EQ(t->Size()->Color(), clRed);
  ASSERT_EQ(t->Size()->Values.size(), 3u);
  EXPECT_EQ(t->Size()->Values[1], 2970.0L);
  EXPECT_EQ(t->Size()->Values[2], 1899.70833333333L);
  EXPECT_EQ(t->Lines()->Text(), "select * from mrast\nwhere a = :a\n");
  ASSERT_EQ(t->Items()->Count(), 2);
  EXPECT_EQ(static_cast<TParamItem*>(t->Items()->Item(1))->Name(), "b");
  // Query1 comes later in the file, so the reference is resolved only after everything has been
  // read.
  EXPECT_EQ(t->Source(), f->FindComponent("Query1"));  // forward reference
  ASSERT_TRUE(t->OnFire);
  t->OnFire(t);
  EXPECT_EQ(f->fired, 1);
  EXPECT_EQ(t->Font()->Name(), "新細明體");
  EXPECT_EQ(t->Font()->Charset(), CHINESEBIG5_CHARSET);
  EXPECT_EQ(t->fontSize, 12);
  auto* t2 = dynamic_cast<TThing*>(f->FindComponent("Thing2"));
  // A nested object block gives both the parent and the owner; Thing2's owner is still the form.
  EXPECT_EQ(t2->Parent(), t);
  EXPECT_EQ(t2->Color(), clSilver);
  EXPECT_EQ(t2->Font()->Name(), "新細明體");  // inherited from its parent
  // Top on a non-visual component is stored as its design position.
  EXPECT_EQ(f->FindComponent("Query1")->DesignTop(), 16);
  // Owner order is file order; Loaded runs in that order after everything is read.
  EXPECT_EQ(f->Components(0), t);
  // If Loaded ran as each object was read, nothing would show it; only the order of the two calls
  // is checked.
  EXPECT_LT(t->loadedOrder, t2->loadedOrder);
  EXPECT_FALSE(t->HasState(csLoading));
}

TEST(FormText, WritesWhatItReadsBackEqual) {
  auto form = Read(kForm);
  // Comparing the second write with the first checks that reading and writing form a fixed point.
  // Comparing with kForm would fail on formatting alone.
  std::string once = WriteComponentText(*form);
  auto again = Read(once);
  std::string twice = WriteComponentText(*again);
  EXPECT_EQ(once, twice);
  auto* t = dynamic_cast<TThing*>(again->FindComponent("Thing1"));
  EXPECT_EQ(t->Ratio(), 105.833333333333L);
  EXPECT_EQ(t->Size()->Values[2], 1899.70833333333L);
  EXPECT_EQ(t->Text(), "it's 標題 x");
  EXPECT_EQ(t->Source(), again->FindComponent("Query1"));
  EXPECT_NE(once.find("#27161#38988"), std::string::npos);  // non-ASCII as codes
  EXPECT_NE(once.find("OnFire = ThingFire"), std::string::npos);
  EXPECT_NE(once.find("105.833333333333"), std::string::npos);
}

TEST(FormText, FloatTextKeepsLongDoubles) {
  for (const char* text : {"105.833333333333", "1899.70833333333", "44.9791666666667", "0.1", "-3.5e-20", "2970"}) {
    long double v = std::strtold(text, nullptr);
    // The check is a round trip: the written text must parse back to the same long double, not
    // match the input text.
    EXPECT_EQ(std::strtold(FormFloatText(v).c_str(), nullptr), v) << text;
  }
  // Whole numbers keep a ".0", so they still read back as floats.
  EXPECT_EQ(FormFloatText(100), "100.0");
}

TEST(FormText, ReferencedComponentGoneClearsBothReferences) {
  auto form = Read(kForm);
  auto* t1 = dynamic_cast<TThing*>(form->FindComponent("Thing1"));
  auto* t2 = dynamic_cast<TThing*>(form->FindComponent("Thing2"));
  // Deleting Query1 notifies both Things through SetSource's free notification.
  delete form->FindComponent("Query1");
  EXPECT_EQ(t1->Source(), nullptr);
  EXPECT_EQ(t2->Source(), nullptr);
  // A null reference is left out of the written text rather than written as empty.
  EXPECT_EQ(WriteComponentText(*form).find("Source"), std::string::npos);
}

TEST(FormText, MissingHandlerIsAWarning) {
  std::vector<std::string> warnings;
  // A handler name the form lacks is only a warning; the read still returns the form.
  auto form = Read("object F: TTestForm\n object T: TThing\n  OnFire = Nobody\n end\nend\n", &warnings);
  ASSERT_EQ(warnings.size(), 1u);
  // OnFire sits on the third line of the text.
  EXPECT_NE(warnings[0].find("test.dfm(3)"), std::string::npos);
  EXPECT_NE(warnings[0].find("Nobody"), std::string::npos);
}

struct TBroken {
  const char* text;
  // line is counted from 1 within text.
  const char* message;  // must appear in the error, with the line
  int line;
};

// gtest prints each parameter in failure output with this, so the expected message names the case.
void PrintTo(const TBroken& b, std::ostream* os) { *os << b.message; }

class FormTextBroken : public ::testing::TestWithParam<TBroken> {};

TEST_P(FormTextBroken, NamesFileLineAndWordAndLeavesNothing) {
  RegisterTestClasses();
  // The root lives on the stack as parent and owner. The counts checked at the end show a failed
  // read removes everything it had created.
  TTestForm root(nullptr);
  const TBroken& b = GetParam();
  try {
    ReadComponentText(b.text, "broken.dfm", &root);
    FAIL() << "no error for " << b.text;
  } catch (const EReadError& e) {
    std::string msg = e.what();
    // The location is written as file(line).
    EXPECT_NE(msg.find("broken.dfm(" + std::to_string(b.line) + ")"), std::string::npos) << msg;
    EXPECT_NE(msg.find(b.message), std::string::npos) << msg;
  }
  EXPECT_EQ(root.ComponentCount(), 0);
  EXPECT_EQ(root.ControlCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FormTextBroken,
    ::testing::Values(
        TBroken{"object F: TTestForm\n object T: TThing\n  Foo = 1\n end\nend\n", "Unknown property 'Foo' of class TThing", 3},
        TBroken{"object F: TTestForm\n object T: TFoo\n end\nend\n", "Class TFoo not found", 2},
        TBroken{"object F: TTestForm\n object T: TThing\n  Count = 'x'\n end\nend\n", "Invalid property value", 3},
        TBroken{"object F: TTestForm\n object T: TThing\n  Kind = kDelta\n end\nend\n", "Invalid property value kDelta", 3},
        TBroken{"object F: TTestForm\n object T: TThing\n  Text = 'abc\n end\nend\n", "Unterminated string", 3},
        TBroken{"object F: TTestForm\n object T: TThing\n  Source = Query9\n end\nend\n", "Component 'Query9' not found", 3},
        TBroken{"object F: TTestForm\n object T: TThing\n  Options = [Nope]\n end\nend\n", "Nope", 3},
        TBroken{"object F: TTestForm\n object T: TThing\n  Size.Values = (1 'x')\n end\nend\n", "number expected", 3},
        TBroken{"object F: TTestForm\n object T: TThing\n  Size.Nope = 1\n end\nend\n", "Unknown property 'Nope' of class TSizeLike", 3},
        TBroken{"object F: TTestForm\n object A: TThing\n end\n object A: TThing\n end\nend\n", "already exists", 4},
        TBroken{"object F: TTestForm\n object T: TThing\n  Count = 1\n", "'end' expected", 4},
        TBroken{"object F: TTestForm\n object T: TThing\n  Count 1\n end\nend\n", "'=' expected", 3},
        TBroken{"object F: TTestForm\n object T: TThing\n  Flag = Maybe\n end\nend\n", "Invalid property value Maybe", 3},
        TBroken{"object F: TTestForm\n object T: TThing\n  Count = 12ab\n end\nend\n", "Invalid number", 3},
        TBroken{"object F: TTestForm\n object T: TThing\n end\nend\nextra\n", "after the end", 5}));

// Tens of kilobytes of nesting end in an error at the first level too deep,
// not in a stack overflow; the limit itself still reads.
TEST(FormText, NestingIsBoundedWithTheLimitNamed) {
  RegisterTestClasses();
  const int deep = 30000;
  // Builds n opening pieces, then inner, then n closing pieces. At 30000 levels each case is tens
  // of kilobytes.
  auto wrap = [](const std::string& open, const std::string& inner, const std::string& close, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += open;
    s += inner;
    for (int i = 0; i < n; ++i) s += close;
    return s;
  };
  const std::string head = "object F: TTestForm\n object T: TThing\n";
  const std::string tail = "\n end\nend\n";
  // The three cases nest a float list, a collection and an object, one for each way the reader
  // recurses.
  const std::string cases[] = {
      head + "  Size.Values = " + wrap("(", "1", ")", deep) + tail,
      head + "  Items = " + wrap("<item X = ", "1", " end>", deep) + tail,
      "object F: TTestForm\n" + wrap("object T: TThing\n", "", "end\n", deep) + "end\n",
  };
  for (const std::string& text : cases) {
    TTestForm root(nullptr);
    try {
      ReadComponentText(text, "deep.dfm", &root);
      ADD_FAILURE() << "no error for " << text.substr(0, 60);
    } catch (const EReadError& e) {
      std::string msg = e.what();
      EXPECT_NE(msg.find("deep.dfm("), std::string::npos) << msg;
      EXPECT_NE(msg.find("deeper than 128 levels"), std::string::npos) << msg;
    }
    // Even at depth, the components read before the error are undone.
    EXPECT_EQ(root.ComponentCount(), 0);
  }
  // At the limit the parser still reads.
  EXPECT_NO_THROW(ParseFormText("object F: TTestForm\n  X = " + wrap("(", "1", ")", 127) + "\nend\n", "ok.dfm"));
}

TEST(FormText, FileErrorsNameTheFile) {
  RegisterTestClasses();
  // A file that cannot be opened raises EFOpenError rather than a read error.
  EXPECT_THROW(ReadComponentFile("/nonexistent/x.dfm"), EFOpenError);
  auto dir = std::filesystem::temp_directory_path() / "bv_form_test";
  std::filesystem::create_directories(dir);
  auto form = Read(kForm);
  std::string path = (dir / "out.dfm").string();
  WriteComponentFile(*form, path);
  std::unique_ptr<TComponent> back(ReadComponentFile(path));
  EXPECT_EQ(WriteComponentText(*back), WriteComponentText(*form));
  std::filesystem::remove_all(dir);
}

TEST(FormText, FilesAreReplacedWholeOrNotAtAll) {
  // The process id in the name keeps parallel test runs out of each other's folders.
  auto dir = std::filesystem::temp_directory_path() / ("bv_beside_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "f.txt").string();
  // put makes a writer that WriteFileBeside calls with its temporary path, so the text lands there
  // first.
  auto put = [](const std::string& text) {
    return [text](const std::string& tmp) { std::ofstream(tmp, std::ios::binary) << text; };
  };
  auto read = [&] {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Counts the folder's entries. A temporary left beside the target would raise the count.
  auto entries = [&] {
    return std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator());
  };
  WriteFileBeside(path, put("old"));
  EXPECT_EQ(read(), "old");
  // A writer that fails half-way leaves the old file and nothing beside it.
  EXPECT_THROW(WriteFileBeside(path,
                               [&](const std::string& tmp) {
                                 put("half")(tmp);
                                 throw std::runtime_error("disk full");
                               }),
               std::runtime_error);
  EXPECT_EQ(read(), "old");
  // One entry is only f.txt, so the half-written temporary was removed.
  EXPECT_EQ(entries(), 1);
  // A target that cannot be replaced (a folder) is named in the error.
  const std::string folder = (dir / "sub").string();
  // The sub/x folder makes sub a non-empty directory, which cannot be replaced by a file.
  std::filesystem::create_directories(folder + "/x");
  try {
    WriteFileBeside(folder, put("new"));
    ADD_FAILURE() << "no error";
  } catch (const EStreamError& e) {
    EXPECT_NE(std::string(e.what()).find(folder), std::string::npos) << e.what();
  }
  // Two entries are f.txt and sub, so the failed replace left no temporary either.
  EXPECT_EQ(entries(), 2);
  std::filesystem::remove_all(dir);
}

TEST(FormText, SetsOnePropertyFromCommandLineText) {
  auto form = Read(kForm);
  auto* t = dynamic_cast<TThing*>(form->FindComponent("Thing1"));
  ASSERT_NE(t, nullptr);
  SetPropertyText(*form, "Thing1.Text", "/data/shop.db");  // a string as it stands
  EXPECT_EQ(t->Text(), "/data/shop.db");
  // The component name matches case-insensitively. A value in form-string quotes is unquoted, and
  // a doubled quote becomes one quote.
  SetPropertyText(*form, "thing1.Text", "'quoted ''x'''");   // or a form string
  EXPECT_EQ(t->Text(), "quoted 'x'");
  SetPropertyText(*form, "Thing1.Count", "7");
  EXPECT_EQ(t->Count(), 7);
  SetPropertyText(*form, "Thing1.Flag", "false");
  EXPECT_FALSE(t->Flag());
  SetPropertyText(*form, "Thing1.Kind", "kAlpha");
  EXPECT_EQ(t->Kind(), kAlpha);
  SetPropertyText(*form, "Thing1.Size.Color", "clBlue");  // a nested property
  EXPECT_EQ(t->Size()->Color(), clBlue);
  SetPropertyText(*form, "Thing1.Source", "Thing2");  // a reference by name
  EXPECT_EQ(t->Source(), form->FindComponent("Thing2"));
  SetPropertyText(*form, "Form2.Width", "100");  // the form itself
  EXPECT_EQ(dynamic_cast<TControl*>(form.get())->Width(), 100);

  struct {
    const char *path, *value, *error;
  } bad[] = {
      {"Thing1", "1", "Thing1: give COMPONENT.PROPERTY"},
      {"Nobody.Count", "1", "Nobody.Count: Component 'Nobody' not found"},
      {"Thing1.Nope", "1", "Thing1.Nope: Unknown property 'Nope' of class TThing"},
      {"Thing1.Count", "many", "Thing1.Count: Invalid property value"},
      {"Thing1.Kind", "kOmega", "Thing1.Kind: Invalid property value"},
      {"Thing1.Count", "1 2 (", "Thing1.Count: '1 2 (' is not a value"},
      {"Thing1.Source", "Nobody", "Thing1.Source: Component 'Nobody' not found"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.path + std::string(" = ") + c.value);
    try {
      SetPropertyText(*form, c.path, c.value);
      ADD_FAILURE() << "no error";
    } catch (const EReadError& e) {
      // rfind with position 0 checks that the message starts with the path and the error, not just
      // that it contains them.
      EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
    }
  }
  // These are the values from before the failed sets, so no failed set wrote anything.
  EXPECT_EQ(t->Count(), 7);  // what failed changed nothing
  EXPECT_EQ(t->Kind(), kAlpha);
}
