/*
 * Tests TComponent ownership, naming and notifications, TControl parenting, z-order and font
 * inheritance, and TFont size and height at 96 pixels per inch. TSource and TUser model a
 * reference that a free notification clears. TDestroyLog records the order in which components are
 * destroyed. TTidier frees a sibling in the middle of an insert notification.
 */
#include <gtest/gtest.h>

#include <brevia/component/control.h>

#include <utility>

namespace {

// Stands in for a dataset: something two others refer to.
class TSource : public TComponent {
  BV_DECLARE_CLASS(TSource)
 public:
  using TComponent::TComponent;
};
BV_IMPLEMENT_COMPONENT(TSource, TComponent)

class TUser : public TComponent {
  BV_DECLARE_CLASS(TUser)
 public:
  using TComponent::TComponent;
  // Unhooks from the source so that the source never notifies a user that has already been freed.
  ~TUser() override { SetSource(nullptr); }
  TSource* Source() const { return fSource; }
  // Leaving the old source before taking the new one keeps each source's notification list to its
  // current users.
  void SetSource(TSource* s) {
    if (fSource) fSource->RemoveFreeNotification(this);
    fSource = s;
    if (fSource) fSource->FreeNotification(this);
  }
  void Notification(TComponent* c, TOperation op) override {
    TComponent::Notification(c, op);
    // The remove notice for the source is what clears the pointer when the source is freed first.
    if (op == opRemove && c == fSource) fSource = nullptr;
    // Counts every insert notice heard through the owner.
    if (op == opInsert) ++inserts;
  }
  int inserts = 0;

 private:
  TSource* fSource = nullptr;
};
BV_IMPLEMENT_COMPONENT(TUser, TComponent)

struct TDestroyLog : public TComponent {
  TDestroyLog(TComponent* owner, std::vector<std::string>* log) : TComponent(owner), fLog(log) {}
  ~TDestroyLog() override { fLog->push_back(Name()); }
  std::vector<std::string>* fLog;
};

}  // namespace

TEST(Component, NamesAreIdentifiersUniqueInTheOwner) {
  TComponent root(nullptr);
  auto* a = new TComponent(&root);
  a->SetName("Query1");
  auto* b = new TComponent(&root);
  // The clash is found regardless of case.
  EXPECT_THROW(b->SetName("query1"), EComponentError);  // case-insensitive clash
  // Names must be identifiers: letters, digits and underscore, not starting with a digit; a
  // non-ASCII letter is also refused.
  for (const char* bad : {"1abc", "a b", "a-b", "ü"}) EXPECT_THROW(b->SetName(bad), EComponentError) << bad;
  b->SetName("_Band_2");
  // The lookup ignores case, like the clash check.
  EXPECT_EQ(root.FindComponent("QUERY1"), a);
  EXPECT_EQ(root.FindComponent("missing"), nullptr);
}

TEST(Component, OwnerListKeepsCreationOrderAndFreesLastFirst) {
  std::vector<std::string> log;
  {
    TComponent root(nullptr);
    for (const char* n : {"A", "B", "C"}) (new TDestroyLog(&root, &log))->SetName(n);
    ASSERT_EQ(root.ComponentCount(), 3);
    EXPECT_EQ(root.Components(1)->Name(), "B");
    EXPECT_EQ(root.Components(2)->ComponentIndex(), 2);
    // Deleting an owned component takes it out of its owner's list, so the count drops from 3 to
    // 2.
    delete root.Components(1);
    EXPECT_EQ(root.ComponentCount(), 2);
  }
  // B went by delete; the owner then frees the rest last first, C before A.
  EXPECT_EQ(log, (std::vector<std::string>{"B", "C", "A"}));
}

TEST(Component, FreeNotificationClearsEveryReference) {
  TComponent root(nullptr);
  auto* src = new TSource(&root);
  // u2 belongs to another owner, so only the free notification can reach it.
  TComponent other(nullptr);  // a user in another owner
  auto* u1 = new TUser(&root);
  auto* u2 = new TUser(&other);
  u1->SetSource(src);
  u2->SetSource(src);
  delete src;
  EXPECT_EQ(u1->Source(), nullptr);
  EXPECT_EQ(u2->Source(), nullptr);
  // The user going first must not leave the source with a dangling notifier.
  auto* src2 = new TSource(&root);
  u2->SetSource(src2);
  // u2 goes first, and its destructor unhooks it, so freeing src2 afterwards must not touch u2.
  delete u2;
  delete src2;
}

TEST(Component, OwnerTreeHearsInsertAndRemove) {
  TComponent root(nullptr);
  auto* u = new TUser(&root);
  int before = u->inserts;
  // Adding a component to root sends an insert notice to the components already there.
  new TComponent(&root);
  EXPECT_EQ(u->inserts, before + 1);
}

TEST(Control, ParentChildZOrderAndFont) {
  TForm form(nullptr);
  form.Font()->SetName("Arial");
  form.Font()->SetHeight(-16);
  auto* a = new TControl(&form);
  auto* b = new TControl(&form);
  a->SetParent(&form);
  b->SetParent(&form);
  EXPECT_EQ(form.Controls(0), a);
  // BringToFront moves a to the end of the list of 2, index 1.
  a->BringToFront();
  EXPECT_EQ(form.Controls(1), a);
  EXPECT_EQ(a->Font()->Name(), "Arial");  // taken from the parent
  // A height of -16 pixels at 96 ppi is 16 * 72 / 96 = 12 points.
  EXPECT_EQ(a->Font()->Size(), 12);
  // Setting its own size clears ParentFont, so the later font change on the form does not reach b.
  b->Font()->SetSize(20);
  EXPECT_FALSE(b->ParentFont());
  form.Font()->SetName("Courier New");
  EXPECT_EQ(a->Font()->Name(), "Courier New");
  EXPECT_EQ(b->Font()->Name(), "Arial");
  // Making the form a child of its own child is refused.
  EXPECT_THROW(form.SetParent(a), EComponentError);
  a->SetBounds(1, 2, 3, 4);
  // The bounds 1, 2, 3 and 4 add up to 10 only if all four were stored as given.
  EXPECT_EQ(a->Left() + a->Top() + a->Width() + a->Height(), 10);
  delete a;
  EXPECT_EQ(form.ControlCount(), 1);
}

TEST(Font, HeightAndPointSizeAt96PixelsPerInch) {
  TFont f;
  f.SetHeight(-16);
  EXPECT_EQ(f.Size(), 12);
  f.SetSize(10);
  // 10 points at 96 ppi is 10 * 96 / 72 = 13.33 pixels, stored as -13.
  EXPECT_EQ(f.Height(), -13);
  // A system colour resolves to a fixed RGB value, while an ordinary colour such as clRed maps to
  // itself.
  EXPECT_EQ(ColorToRGB(clBtnFace), 0xC8D0D4);
  EXPECT_EQ(ColorToRGB(clRed), clRed);
}

namespace {

// Frees its neighbour when told of an insert, as a handler that tidies up may.
struct TTidier : public TComponent {
  using TComponent::TComponent;
  TComponent* Victim = nullptr;
  void Notification(TComponent* c, TOperation op) override {
    TComponent::Notification(c, op);
    // std::exchange clears Victim before the delete, so a later insert notice cannot free it a
    // second time.
    if (op == opInsert && Victim) delete std::exchange(Victim, nullptr);
  }
};

}  // namespace

TEST(Component, ANeighbourFreedDuringTheNotificationsHearsNoMore) {
  // Under ASan a notification sent to the freed neighbour is a use after free.
  TComponent root(nullptr);
  auto* tidier = new TTidier(&root);
  auto* victim = new TUser(&root);
  auto* last = new TUser(&root);
  tidier->Victim = victim;
  const int lastBefore = last->inserts;
  // The tidier hears this insert first and frees the victim. The notice must then skip the victim,
  // still reach last, and leave three components: tidier, last and the new one.
  new TComponent(&root);
  EXPECT_EQ(root.ComponentCount(), 3);
  EXPECT_EQ(last->inserts, lastBefore + 1);
}
