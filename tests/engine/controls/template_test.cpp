// The program's report template read and run over the bundled sample data,
// and a template with groups and sub-details read and written back.
#include <gtest/gtest.h>

#include <brevia/controls/controls.h>
#include <brevia/controls/datalabels.h>
#include <brevia/core/brevia.h>
#include <brevia/core/groups.h>
#include <brevia/core/subdetail.h>
#include <brevia/output/printer.h>
#include "fixtures.h"
#include <brevia/data/query.h>
#include "platform/metafile/emfrecords.h"
#include "platform/metafile/emfwalker.h"
#include <brevia/metafile/metafile.h>
#include <brevia/streaming/formtext.h>

namespace {

// Points the root of drive C at the bundled app/data/c, so paths on drive C in the template
// resolve to the sample data. Returns the form, owned by the caller.
std::unique_ptr<TComponent> ReadProgramTemplate() {
  RegisterBreviaClasses();
  SetDefaultDriveRoot('C', SourcePath("app/data/c"));
  return std::unique_ptr<TComponent>(ReadComponentFile(SourcePath("app/Unit2.dfm")));
}

}  // namespace

// Sizes are read after switching to Native, so the getters return tenths of a millimetre and not
// the template's display unit.
TEST(ProgramTemplate, SizesReadBackInTenthsOfAMillimetre) {
  auto form = ReadProgramTemplate();
  auto* header = dynamic_cast<TBVCustomBand*>(form->FindComponent("PageHeaderBand1"));
  ASSERT_NE(header, nullptr);
  header->Size()->SetUnits(Native);
  EXPECT_NEAR(static_cast<double>(header->Size()->Height()), 105.833333333333, 1e-9);
  EXPECT_NEAR(static_cast<double>(header->Size()->Width()), 1899.70833333333, 1e-9);
  auto* db = dynamic_cast<TBVDBText*>(form->FindComponent("BVDBText2"));
  ASSERT_NE(db, nullptr);
  db->Size()->SetUnits(Native);
  EXPECT_NEAR(static_cast<double>(db->Size()->Top()), 0.0, 1e-9);
  EXPECT_NEAR(static_cast<double>(db->Size()->Left()), 211.666666666667, 1e-9);
  EXPECT_EQ(db->DataField(), "CHAG");
  // The font name is compared as the UTF-8 text read from the template.
  EXPECT_EQ(db->Font()->Name(), "新細明體");
  EXPECT_EQ(db->Font()->Size(), 12);
}

// Renders into a page store, then pulls the text runs from page 1's stored bytes in the order they
// were drawn.
TEST(ProgramTemplate, RunsOverTheSampleTable) {
  auto form = ReadProgramTemplate();
  auto* report = dynamic_cast<TBrevia*>(form->FindComponent("Brevia1"));
  ASSERT_NE(report, nullptr);
  auto* query = dynamic_cast<TDataSet*>(form->FindComponent("Query1"));
  // The query is opened in BeforePrint, so the dataset has rows when the run first asks for data.
  report->SetBeforePrint([&](TCustomBrevia*, bool&) { query->Open(); });
  auto printer = report->RenderToPageStore();
  ASSERT_NE(printer, nullptr);
  EXPECT_EQ(printer->PageTotal(), 3);
  auto page = printer->GetPage(1);
  auto runs = ExtractTextRuns(page->Bytes());
  // At least five runs are needed because runs[4] is read below.
  ASSERT_GT(runs.size(), 4u);
  // Header at the top margin plus the label's top, column header one band
  // lower, first detail row right under the column header.
  EXPECT_EQ(runs[0].Text, "TEST");
  EXPECT_EQ(runs[0].Reference.X, 326);  // (100 + 762) * 96 / 254
  EXPECT_EQ(runs[0].Reference.Y, 46);   // (100 + 21.17) * 96 / 254
  EXPECT_EQ(runs[1].Text, "標題");
  EXPECT_EQ(runs[1].Reference.Y, 86);   // (100 + 105.83 + 21.17) * 96 / 254
  EXPECT_EQ(runs[2].Reference.X, 38);   // the left margin, 100 * 96 / 254
  EXPECT_EQ(runs[2].Reference.Y, 105);  // (100 + 105.83 + 71.44) * 96 / 254
  EXPECT_EQ(runs[3].Reference.X, 118);  // (100 + 211.67) * 96 / 254
  // Consecutive detail rows are 24 pixels apart: 63.5 tenths times 96 / 254.
  EXPECT_EQ(runs[4].Reference.Y - runs[2].Reference.Y, 24);  // 6.35 mm
}

// Checks that links named in the fixture (masters, header and footer bands, datasets) resolve to
// the right components. It then checks that writing the form, reading it and writing it again
// gives the same text.
TEST(InvoiceTemplate, GroupsAndSubDetailsReadAndWriteBack) {
  RegisterBreviaClasses();
  std::unique_ptr<TComponent> form(ReadComponentFile(FixturePath("invoice/invoice.dfm")));
  auto find = [&](TComponent& f, const char* name) { return f.FindComponent(name); };
  auto* report = dynamic_cast<TBrevia*>(find(*form, "Brevia1"));
  auto* group = dynamic_cast<TBVGroup*>(find(*form, "CountryGroup"));
  auto* sub = dynamic_cast<TBVSubDetail*>(find(*form, "SubDetail1"));
  auto* total = dynamic_cast<TBVExpr*>(find(*form, "CustomerTotal"));
  // One assertion guards all four casts before any of them is dereferenced.
  ASSERT_TRUE(report && group && sub && total);
  EXPECT_EQ(group->Expression(), "COUNTRY");
  EXPECT_EQ(group->FooterBand(), find(*form, "CountryFooter"));
  EXPECT_EQ(group->Master(), report);
  EXPECT_TRUE(group->ReprintOnNewPage());
  EXPECT_EQ(sub->Master(), report);
  EXPECT_EQ(sub->DataSet(), find(*form, "Orders"));
  EXPECT_EQ(sub->HeaderBand(), find(*form, "OrdersHeader"));
  EXPECT_EQ(sub->FooterBand(), find(*form, "OrdersFooter"));
  EXPECT_FALSE(sub->PrintIfEmpty());
  EXPECT_EQ(total->Master(), sub);
  std::vector<std::string> order;
  for (TBVCustomBand* b : report->BandList()) order.push_back(b->Name());
  // The group's header comes before the detail and its footer after the sub-detail, and the
  // sub-detail sits between its own header and footer.
  EXPECT_EQ(order, (std::vector<std::string>{"PageHeaderBand1", "CountryGroup", "DetailBand1", "OrdersHeader",
                                             "SubDetail1", "OrdersFooter", "CountryFooter", "SummaryBand1",
                                             "PageFooterBand1"}));

  // The second write must match the first byte for byte. The links checked on `again` must point
  // at the copy's own components, not the first form's.
  const std::string written = WriteComponentText(*form);
  std::unique_ptr<TComponent> again(ReadComponentText(written, "invoice (written)"));
  EXPECT_EQ(WriteComponentText(*again), written);
  auto* sub2 = dynamic_cast<TBVSubDetail*>(find(*again, "SubDetail1"));
  ASSERT_TRUE(sub2);
  EXPECT_EQ(sub2->HeaderBand(), find(*again, "OrdersHeader"));
  EXPECT_EQ(dynamic_cast<TBVGroup*>(find(*again, "CountryGroup"))->FooterBand(), find(*again, "CountryFooter"));
}

// A controller band or group whose Master is another report stands in that
// report's band list too. However the form frees them, no report is left
// holding a freed band (the sanitized build catches one that is).
TEST(TemplateTeardown, BandsListedByTwoReportsLeaveBothLists) {
  RegisterBreviaClasses();
  // In the first template the report Inner is a child of Sub, whose Master it is. In the second,
  // Group's Master is the sibling report Other.
  const char* const templates[] = {
      "object F: TForm\n"
      "  object Outer: TBrevia\n"
      "    object Sub: TBVSubDetail\n"
      "      Master = Inner\n"
      "      object Inner: TBrevia\n"
      "      end\n"
      "    end\n"
      "  end\n"
      "end\n",
      "object F: TForm\n"
      "  object Outer: TBrevia\n"
      "    object Group: TBVGroup\n"
      "      Master = Other\n"
      "    end\n"
      "    object Detail: TBVBand\n"
      "      BandType = rbDetail\n"
      "    end\n"
      "  end\n"
      "  object Other: TBrevia\n"
      "  end\n"
      "end\n",
  };
  for (const char* text : templates) {
    SCOPED_TRACE(text);
    // "" and a name absent from a template find nothing, so only the form's own teardown runs.
    // Every other name frees that one component before the form.
    for (const char* first : {"", "Outer", "Inner", "Other", "Sub", "Group"}) {
      std::unique_ptr<TComponent> form(ReadComponentText(text, "teardown.dfm"));
      if (TComponent* c = form->FindComponent(first)) {
        delete c;
        // After the early delete, no report still on the form may list the freed component. The
        // form's unique_ptr then frees the rest.
        for (TComponent* r : form->ComponentList()) {
          if (auto* report = dynamic_cast<TCustomBrevia*>(r)) {
            // The band is cast to TComponent* so it compares with `c` as the same kind of pointer.
            for (TBVCustomBand* b : report->BandList()) EXPECT_NE(static_cast<TComponent*>(b), c) << first;
          }
        }
      }
    }
  }
}
