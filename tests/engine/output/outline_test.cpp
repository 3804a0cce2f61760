// The outline kept beside the pages: headings and links recorded in page
// pictures, the tree built from them, and the report file and PDF that carry
// them.
#include <brevia/output/outline.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>

#include <brevia/metafile/metafile.h>
#include <brevia/output/pageexport.h>
#include <brevia/output/pagemarks.h>
#include <brevia/output/pagestore.h>
#include "engine/output/pagestream.h"
#include "fixtures.h"
#include "testfolder.h"

namespace {

// A tree that remembers each node's title and parent.
class TRecordingNodes : public TBVOutlineTreeNodes {
 public:
  void BeginUpdate() override {}
  void EndUpdate() override {}
  void Clear() override { Lines.clear(); }
  TBVOutlineNode Add(TBVOutlineNode parent, const std::string& title) override {
    auto node = std::make_unique<std::string>(title);
    const std::string parentTitle = parent ? *static_cast<const std::string*>(parent) : "(top)";
    Lines.push_back(parentTitle + " > " + title);
    TBVOutlineNode id = node.get();
    fNodes.push_back(std::move(node));
    return id;
  }
  std::vector<std::string> Lines;
  TBVOutlineNode Last() const { return fNodes.back().get(); }

 private:
  std::vector<std::unique_ptr<std::string>> fNodes;
};

TEST(PageOutline, TreeHangsEachHeadingUnderTheLastOneLevelUp) {
  TBVOutline outline;
  outline.Add("A", 0, {1, 0, 10, 0, 10});
  outline.Add("A1", 1, {1, 0, 20, 0, 20});
  // Two levels deeper than A1: there is no heading between, so under A1.
  outline.Add("A1x", 3, {1, 0, 30, 0, 30});
  outline.Add("A2", 1, {2, 0, 40, 0, 40});
  outline.Add("B", 0, {2, 0, 50, 0, 50});
  TRecordingNodes nodes;
  outline.SetTreeNodes(&nodes);
  const std::vector<std::string> built = {"(top) > A", "A > A1", "A1 > A1x", "A > A2", "(top) > B"};
  EXPECT_EQ(nodes.Lines, built);
  // A heading added while the tree is shown gets its node at once.
  outline.Add("B1", 1, {3, 0, 60, 0, 60});
  EXPECT_EQ(nodes.Lines.back(), "B > B1");
  EXPECT_EQ(outline.Find(nodes.Last()).PageNumber, 3);
  EXPECT_EQ(outline.Find(nodes.Last()).Top, 60);
  EXPECT_EQ(outline.Find(&nodes).PageNumber, 0);
  outline.Clear();
  EXPECT_EQ(outline.Count(), 0);
  EXPECT_TRUE(nodes.Lines.empty());
}

// A page picture with a text, two headings, a link, a comment of another
// writer and one of ours cut short.
std::vector<uint8_t> MarkedPage(const std::string& name) {
  TMetafile m;
  m.SetWidth(794);
  m.SetHeight(1123);
  {
    TMetafileCanvas c(m);
    c.TextOut(100, 100, name);
    RecordPageHeading(c, 0, TPoint{100, 100}, name);
    RecordPageHeading(c, 1, TPoint{100, 400}, name + " detail");
    RecordPageLink(c, TRect{100, 100, 300, 120}, "https://example.com/" + name);
    c.Comment({'G', 'D', 'I', 'C', 2, 0, 0, 0});
    c.Comment({'B', 'V', 'M', 'K', 1, 0, 0, 0});
    // Nothing to show: not recorded.
    RecordPageHeading(c, 0, TPoint{0, 0}, "");
  }
  return m.Bytes();
}

TEST(PageOutline, MarksReadBackFromThePicture) {
  const TBVPageMarks marks = ReadPageMarks(MarkedPage("one"));
  ASSERT_EQ(marks.Headings.size(), 2u);
  EXPECT_EQ(marks.Headings[1].Title, "one detail");
  EXPECT_EQ(marks.Headings[1].Level, 1);
  EXPECT_EQ(marks.Headings[1].Position, (TPoint{100, 400}));
  ASSERT_EQ(marks.Links.size(), 1u);
  EXPECT_EQ(marks.Links[0].URL, "https://example.com/one");
  EXPECT_EQ(marks.Links[0].Area, (TRect{100, 100, 300, 120}));
  // The page plays whole: players skip the comments.
  TMetafile m;
  m.SetBytes(MarkedPage("one"));
  EXPECT_EQ(m.Damage(), "");
  EXPECT_EQ(ExtractTextRuns(m.Bytes()).size(), 1u);
}

class PageListOutline : public ::testing::TestWithParam<bool> {};

TEST(PageOutline, ValuesReadBackWholeAndOnlyWhenAskedFor) {
  TBVPageValue a;
  a.Area = TRect{1, 2, 3, 4};
  a.Kind = vkNumber;
  a.Value = a.Text = "12.5";
  a.FontSize = 70000;  // kept to 16 bits
  a.FontName = "Arial";
  TBVPageValue b;
  b.Kind = vkDate;
  b.Value = "45000";
  b.Text = std::string("1 Mar\0hidden", 12);
  b.Mask = "d mmm";
  b.Alignment = 2;
  b.Frame = 5;
  b.FontColor = 0x123456;
  b.Back = 0xABCDEF;
  TMetafile m;
  m.SetWidth(100);
  m.SetHeight(100);
  {
    TMetafileCanvas c(m);
    RecordPageBand(c, 3, TPoint{0, 10});
    RecordPageValue(c, a);
    RecordPageValue(c, b);
    RecordPageLink(c, TRect{0, 0, 5, 5}, "https://example.com");
  }
  const TBVPageMarks all = ReadPageMarks(m.Bytes());
  ASSERT_EQ(all.Values.size(), 2u);
  const TBVPageValue& ra = all.Values[0];
  EXPECT_EQ(ra.Area, a.Area);
  EXPECT_EQ(ra.Kind, vkNumber);
  EXPECT_EQ(ra.Shown(), "12.5");
  EXPECT_EQ(ra.FontSize, 0xFFFF);
  EXPECT_EQ(ra.FontName, "Arial");
  EXPECT_EQ(ra.Band, 0);
  const TBVPageValue& rb = all.Values[1];
  EXPECT_EQ(rb.Value, "45000");
  EXPECT_EQ(rb.Text, "1 Mar");
  EXPECT_EQ(rb.Mask, "d mmm");
  EXPECT_EQ(rb.Alignment, 2);
  EXPECT_EQ(rb.Frame, 5);
  EXPECT_EQ(rb.FontColor, 0x123456u);
  EXPECT_EQ(rb.Back, 0xABCDEFu);
  const TBVPageMarks marks = ReadPageMarks(m.Bytes(), false);
  EXPECT_TRUE(marks.Values.empty());
  EXPECT_TRUE(marks.Bands.empty());
  ASSERT_EQ(marks.Links.size(), 1u);
  EXPECT_EQ(marks.Links[0].URL, "https://example.com");
}

TEST_P(PageListOutline, FilledAsPagesAreAddedAndWhenTheFileIsLoaded) {
  TTestFolder folder;
  TBVPageList pages;
  pages.SetCompression(GetParam());
  pages.SetStream(std::make_unique<TBVStream>(250000));
  pages.AddPage(MarkedPage("one"));
  pages.AddPage(MarkedPage("two"));
  pages.WriteHeader();
  auto listed = [](TBVPageList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Outline().Count(); ++i) {
      const TBVOutlineHeading& h = list.Outline().Items(i);
      out.push_back(h.Title + "/" + std::to_string(h.Level) + "/p" + std::to_string(h.Target.PageNumber) + "/y" +
                    std::to_string(h.Target.Top));
    }
    return out;
  };
  const std::vector<std::string> expected = {"one/0/p1/y100", "one detail/1/p1/y400", "two/0/p2/y100",
                                             "two detail/1/p2/y400"};
  EXPECT_EQ(listed(pages), expected);
  const std::string file = folder.Path("marked.bvp");
  pages.SaveReportFile(file);

  // The links and headings read as the pages were added are kept for the
  // PDF writer, as reading the picture again would find them.
  for (int n : {1, 2}) {
    const std::optional<TBVPageMarks> kept = pages.RunMarks(n);
    const TBVPageMarks read = ReadPageMarks(*pages.GetPage(n));
    ASSERT_TRUE(kept) << n;
    ASSERT_EQ(kept->Links.size(), 1u);
    EXPECT_EQ(kept->Links[0].URL, read.Links[0].URL);
    ASSERT_EQ(kept->Headings.size(), read.Headings.size());
    EXPECT_EQ(kept->Headings[1].Title, read.Headings[1].Title);
    EXPECT_EQ(kept->Headings[1].Position, read.Headings[1].Position);
  }
  EXPECT_FALSE(pages.RunMarks(3));

  TBVPageList loaded;
  loaded.LoadReportFile(file);
  EXPECT_EQ(listed(loaded), expected);
  EXPECT_FALSE(loaded.RunMarks(1));  // a loaded file's pages are read for them
  // A new document starts without headings.
  pages.Clear();
  EXPECT_EQ(pages.Outline().Count(), 0);
  EXPECT_FALSE(pages.RunMarks(1));
}

INSTANTIATE_TEST_SUITE_P(Compression, PageListOutline, ::testing::Bool());

// Bookmarks of a page range: those of other pages are left out, the rest
// point at their page within the file.
TEST(PageOutline, PdfOfAPageRangeKeepsItsOwnBookmarks) {
  TTestFolder folder;
  TBVPageList pages;
  pages.SetStream(std::make_unique<TBVStream>(250000));
  for (const char* name : {"one", "two", "three"}) pages.AddPage(MarkedPage(name));
  pages.WriteHeader();
  const std::string pdf = folder.Path("range.pdf");
  ExportPagesToPdf(pages, pdf, 2, 3);
  std::string out;
  if (std::FILE* p = ::popen(("/usr/bin/python3 '" + SourcePath("tests/tools/pdfmarks.py") + "' '" + pdf + "' 2>&1").c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  // 100 pixels are 75 points; the link's top is 1123 - 100 pixels from the bottom.
  EXPECT_EQ(out,
            "bookmark two | page 1\n"
            "  bookmark two detail | page 1\n"
            "bookmark three | page 2\n"
            "  bookmark three detail | page 2\n"
            "link page 1 https://example.com/two [75 752 225 767]\n"
            "link page 2 https://example.com/three [75 752 225 767]\n");
}

}  // namespace
