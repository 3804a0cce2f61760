/*
 * Tests the two printer settings classes. TBreviaPrinterSettings is checked for the initial values
 * and published properties seen through the class registry. TPrinterSettings reads a fake device's
 * mode record through a TPrinter and grants or refuses Request calls by the device's field mask
 * and paper list. It writes the record back on ApplySettings. Paper codes and bin codes go through
 * tables in both directions, and extents are in tenths of a millimetre. The get and apply handlers
 * see the record and can cancel the read or the write.
 */
#include <brevia/output/printersettings.h>

#include <gtest/gtest.h>

#include "tests/platform/printing/testdevice.h"

namespace {

// Returns null when the class doesn't publish the property.
const TPropInfo* Prop(const TClassInfo& c, const char* name) { return c.FindProp(name); }

// One test printer, installed for the fixture's lifetime.
class DeviceSettings : public ::testing::Test {
 protected:
  // fDevice is declared before fInstalled, so it exists when fInstalled is built from it.
  DeviceSettings() : fDevice(std::make_shared<TTestDevice>("Office")), fInstalled({fDevice}) {}
  // A printer object that sees the device as it is when called.
  TPrinterSettings& Read() {
    // A new TPrinter on each call picks up device changes made since the last one. fSettings is
    // reused, so anything it kept from an earlier read stays.
    fPrinter = std::make_unique<TPrinter>();
    fSettings.SetPrinter(fPrinter.get());
    return fSettings;
  }
  // GetPrinter fills the device, driver and port names as well, but only the mode record is
  // returned. It is empty if the printer holds none.
  std::optional<TDeviceMode> Written() {
    std::string d, dr, p;
    std::optional<TDeviceMode> dm;
    fPrinter->GetPrinter(d, dr, p, dm);
    return dm;
  }

  std::shared_ptr<TTestDevice> fDevice;
  TTestPrinters fInstalled;
  // Declared before fSettings, so it is destroyed after the settings that point to it.
  std::unique_ptr<TPrinter> fPrinter;
  TPrinterSettings fSettings;
};

}  // namespace

TEST(BVPrinterSettings, InitialValuesAndWhatIsPublished) {
  // Registration comes before any property lookup through StaticClassInfo.
  RegisterPrinterSettingsClasses();
  TBreviaPrinterSettings s;
  EXPECT_EQ(s.Copies(), 1);
  EXPECT_FALSE(s.Duplex());
  EXPECT_EQ(s.Orientation(), poPortrait);
  EXPECT_EQ(s.OutputBin(), TBVBin::Auto);
  // Letter is the initial paper here, unlike TPrinterSettings, which reads A4 below.
  EXPECT_EQ(s.PaperSize(), TBVPaperSize::Letter);
  EXPECT_EQ(s.PrinterIndex(), -1);
  EXPECT_EQ(s.MemoryLimit(), 250000);
  EXPECT_EQ(s.PrintQuality(), 0);

  const TClassInfo& c = TBreviaPrinterSettings::StaticClassInfo();
  for (const char* name : {"Copies", "Duplex", "OutputBin", "FirstPage", "LastPage", "UseStandardprinter",
                           "ExtendedDuplex", "MemoryLimit", "PrintQuality", "Collate", "ColorOption",
                           "UseCustomBinCode", "CustomBinCode", "UseCustomPaperCode", "CustomPaperCode",
                           "PrintMetaFile"})
    EXPECT_NE(Prop(c, name), nullptr) << name;
  // Orientation, paper, printer index and title are not published.
  for (const char* name : {"Orientation", "PaperSize", "PrinterIndex", "Title"}) EXPECT_EQ(Prop(c, name), nullptr) << name;
  // PrintMetaFile is published only on the Brevia subclass.
  EXPECT_EQ(Prop(TBVPrinterSettings::StaticClassInfo(), "PrintMetaFile"), nullptr);

  // Stored defaults are what is left unwritten, not the initial values.
  EXPECT_EQ(Prop(c, "MemoryLimit")->OrdDefault, 250000);
  EXPECT_FALSE(Prop(c, "PrintQuality")->OrdDefault.has_value());
  EXPECT_FALSE(Prop(c, "Copies")->OrdDefault.has_value());

  // Through the registry, as the form reader sets them.
  Prop(c, "OutputBin")->SetOrd(s, static_cast<int64_t>(TBVBin::Cassette));
  Prop(c, "PrintMetaFile")->SetOrd(s, 1);
  TBreviaPrinterSettings copy;
  // Assign carries over values that were set through the registry.
  copy.Assign(s);
  EXPECT_EQ(copy.OutputBin(), TBVBin::Cassette);
  EXPECT_TRUE(copy.PrintMetaFile());
}

TEST(PrinterSettings, NoPrinterInstalledKeepsInitialValuesAndRefusesRequests) {
  TTestPrinters none({});
  TPrinter printer;
  TPrinterSettings s;
  s.SetPrinter(&printer);
  // With no printer installed, the paper reads A4 and each request below is refused.
  EXPECT_EQ(s.PaperSize(), TBVPaperSize::A4);
  EXPECT_EQ(s.Copies(), 1);
  EXPECT_FALSE(s.RequestCopies(3));
  EXPECT_FALSE(s.RequestOrientation(poLandscape));
  EXPECT_FALSE(s.RequestDuplex(true));
  EXPECT_FALSE(s.RequestOutputBin(TBVBin::Manual));
  EXPECT_FALSE(s.RequestPaperSize(TBVPaperSize::Letter));
  EXPECT_EQ(s.PaperSize(), TBVPaperSize::A4);
  // Default is the one paper request granted without a device.
  EXPECT_TRUE(s.RequestPaperSize(TBVPaperSize::Default));
  EXPECT_EQ(s.PaperSize(), TBVPaperSize::Default);
  s.ApplySettings();  // nothing to write to, and no failure
  EXPECT_EQ(s.Copies(), 1);
}

struct ReadCase {
  int paperCode;
  TBVPaperSize paper;
  int source;
  TBVBin bin;
};

class ReadCodes : public DeviceSettings, public ::testing::WithParamInterface<ReadCase> {};

// Code 9 reads as A4, 256 as Custom, and 300, which the table lacks, as Default. Source 14 reads
// as Cassette, 1 and 12 as First, and 7 as Auto.
TEST_P(ReadCodes, PaperAndSourceCodesReadThroughTheTables) {
  fDevice->Mode.PaperSize = GetParam().paperCode;
  fDevice->Mode.DefaultSource = GetParam().source;
  fDevice->Mode.PaperWidth = 1000;
  fDevice->Mode.PaperLength = 2000;
  TPrinterSettings& s = Read();
  EXPECT_EQ(s.PaperSize(), GetParam().paper);
  EXPECT_EQ(s.OutputBin(), GetParam().bin);
}

INSTANTIATE_TEST_SUITE_P(Codes, ReadCodes,
                         ::testing::Values(ReadCase{9, TBVPaperSize::A4, 14, TBVBin::Cassette},
                                           ReadCase{256, TBVPaperSize::Custom, 1, TBVBin::First},
                                           ReadCase{300, TBVPaperSize::Default, 12, TBVBin::First},
                                           ReadCase{5, TBVPaperSize::Legal, 7, TBVBin::Auto}));

TEST_F(DeviceSettings, ReadsResolutionOffsetsExtentAndRawFields) {
  fDevice->Mode.PrintQuality = 600;
  fDevice->Mode.Copies = 4;
  fDevice->Mode.Duplex = DMDUP_VERTICAL;
  fDevice->Mode.Collate = DMCOLLATE_TRUE;
  fDevice->Mode.Color = DMCOLOR_MONOCHROME;
  fDevice->Mode.Orientation = DMORIENT_LANDSCAPE;
  fDevice->MarginLeftMM = 4.2;
  fDevice->MarginTopMM = 6.35;
  TPrinterSettings& s = Read();
  EXPECT_EQ(s.PixelsPerX(), 600);
  EXPECT_EQ(s.PixelsPerY(), 600);
  EXPECT_EQ(s.Copies(), 4);
  EXPECT_TRUE(s.Duplex());
  EXPECT_EQ(s.ExtendedDuplex(), DMDUP_VERTICAL);
  // 4.2 mm is 42 tenths.
  EXPECT_EQ(s.LeftOffset(), 42);
  EXPECT_EQ(s.TopOffset(), 64);  // 150 px at 600 dpi
  EXPECT_EQ(s.PrintQuality(), 600);
  EXPECT_EQ(s.Collate(), DMCOLLATE_TRUE);
  EXPECT_EQ(s.ColorOption(), DMCOLOR_MONOCHROME);
  EXPECT_EQ(s.Orientation(), poPortrait) << "orientation is never read from the device";
  EXPECT_EQ(s.DeviceName(), "Office");
  EXPECT_EQ(s.PortName(), "test:/Office");
  // The fake device lists these papers by default but not A3.
  for (TBVPaperSize p : {TBVPaperSize::Letter, TBVPaperSize::Legal, TBVPaperSize::A4, TBVPaperSize::A4Small,
                         TBVPaperSize::A5, TBVPaperSize::Custom})
    EXPECT_TRUE(s.PaperSupported(p)) << PaperSizeName(p);
  EXPECT_FALSE(s.PaperSupported(TBVPaperSize::A3));
}

TEST_F(DeviceSettings, FieldsTheDeviceDoesNotHonourReadAsTheirFallbacks) {
  // Only orientation is marked as honoured, so copies, source, duplex and paper read as their
  // fallbacks: 1, First, off and Default.
  fDevice->Mode.Fields = DM_ORIENTATION;
  fDevice->Mode.Copies = 4;
  fDevice->Mode.DefaultSource = 14;
  fDevice->Mode.Duplex = DMDUP_HORIZONTAL;
  TPrinterSettings& s = Read();
  EXPECT_EQ(s.Copies(), 1);
  EXPECT_EQ(s.OutputBin(), TBVBin::First);
  EXPECT_FALSE(s.Duplex());
  EXPECT_EQ(s.ExtendedDuplex(), 0);
  EXPECT_EQ(s.PaperSize(), TBVPaperSize::Default);
  // The sheet's own size stands in for a paper the table cannot name.
  EXPECT_EQ(s.PaperWidth(), 2100);
  EXPECT_EQ(s.PaperLength(), 2970);
}

TEST_F(DeviceSettings, GetHandlerCancelSkipsReading) {
  fDevice->Mode.Copies = 4;
  // Cancelling in the get handler skips the read, so Copies stays 1 although the device says 4.
  fSettings.OnGetPrinterSettings = [](TObject*, bool& cancel, TDeviceMode*) { cancel = true; };
  TPrinterSettings& s = Read();
  EXPECT_EQ(s.Copies(), 1);
  EXPECT_EQ(s.PaperSize(), TBVPaperSize::A4);
}

TEST_F(DeviceSettings, GuardedSettersFollowTheDevicesFieldMask) {
  struct Case {
    uint32_t fields;
    bool expect;
  };
  // With the field bits set, each request is granted and stored. With none set, each is refused
  // and the fallback stays.
  for (Case c : {Case{DM_COPIES | DM_ORIENTATION | DM_DUPLEX | DM_DEFAULTSOURCE, true}, Case{0, false}}) {
    fDevice->Mode.Fields = c.fields | DM_PAPERSIZE;
    // A new settings object and printer for each case, so the field mask is read afresh.
    TPrinterSettings s;
    TPrinter printer;
    s.SetPrinter(&printer);
    EXPECT_EQ(s.RequestCopies(3), c.expect);
    EXPECT_EQ(s.Copies(), c.expect ? 3 : 1);
    EXPECT_EQ(s.RequestOrientation(poLandscape), c.expect);
    EXPECT_EQ(s.Orientation(), c.expect ? poLandscape : poPortrait);
    EXPECT_EQ(s.RequestDuplex(true), c.expect);
    EXPECT_EQ(s.Duplex(), c.expect);
    EXPECT_EQ(s.RequestOutputBin(TBVBin::Manual), c.expect);
    EXPECT_EQ(s.OutputBin(), c.expect ? TBVBin::Manual : TBVBin::First);
  }
}

TEST_F(DeviceSettings, PaperRequestsFollowTheDevicesPaperList) {
  TPrinterSettings& s = Read();
  EXPECT_TRUE(s.RequestPaperSize(TBVPaperSize::Letter));
  EXPECT_EQ(s.PaperSize(), TBVPaperSize::Letter);
  // A3 is not in the list, so the request is refused and Letter stays.
  EXPECT_FALSE(s.RequestPaperSize(TBVPaperSize::A3));
  EXPECT_EQ(s.PaperSize(), TBVPaperSize::Letter);
  EXPECT_TRUE(s.RequestPaperSize(TBVPaperSize::Default));
  EXPECT_EQ(s.PaperSize(), TBVPaperSize::Default);

  // A device that cannot list its papers leaves the flags as they were:
  // those it listed before, or none at first.
  fDevice->Papers.reset();
  // s is the reused fSettings, so it still holds the earlier list and grants Letter. blind was
  // never given a list, so it refuses everything.
  Read();
  EXPECT_TRUE(s.RequestPaperSize(TBVPaperSize::Letter));
  TPrinterSettings blind;
  blind.SetPrinter(fPrinter.get());
  EXPECT_FALSE(blind.RequestPaperSize(TBVPaperSize::Letter));
  EXPECT_FALSE(blind.RequestPaperSize(TBVPaperSize::A4));
}

TEST(PrinterSettings, NamedPaperExtentComesFromTheTable) {
  TTestPrinters none({});
  TPrinterSettings s;
  // With no device, the A4 extents come from the table.
  EXPECT_EQ(s.PaperWidth(), 2100);
  EXPECT_EQ(s.PaperLength(), 2970);
  s.RequestPaperSize(TBVPaperSize::Default);
  // Width and length requests take effect under Default paper.
  s.RequestPaperWidth(1234);
  s.RequestPaperLength(2345);
  EXPECT_EQ(s.PaperWidth(), 1234);
  EXPECT_EQ(s.PaperLength(), 2345);
}

TEST_F(DeviceSettings, LegalExtentIsRoundedFromTheTable) {
  TPrinterSettings& s = Read();
  ASSERT_TRUE(s.RequestPaperSize(TBVPaperSize::Legal));
  // Legal is 8.5 × 14 inches, which is 215.9 × 355.6 mm, so 2159 and 3556 tenths.
  EXPECT_EQ(s.PaperWidth(), 2159);
  EXPECT_EQ(s.PaperLength(), 3556);
}

struct ApplyCase {
  const char* what;
  bool duplex;
  int extendedDuplex;
  int expectDuplex;
};

class ApplyDuplex : public DeviceSettings, public ::testing::WithParamInterface<ApplyCase> {};

TEST_P(ApplyDuplex, WritesTheDuplexCode) {
  // 99 matches no case, so each expected value must have been written.
  fDevice->Mode.Duplex = 99;
  TPrinterSettings& s = Read();
  ASSERT_TRUE(s.RequestDuplex(GetParam().duplex));
  s.SetExtendedDuplex(GetParam().extendedDuplex);
  s.ApplySettings();
  EXPECT_EQ(Written()->Duplex, GetParam().expectDuplex);
}

// Duplex alone writes horizontal. A nonzero extended code is written whether or not duplex is on.
// Both off writes simplex.
INSTANTIATE_TEST_SUITE_P(Codes, ApplyDuplex,
                         ::testing::Values(ApplyCase{"duplex", true, 0, DMDUP_HORIZONTAL},
                                           ApplyCase{"extended", true, 2, 2},
                                           ApplyCase{"extended without duplex", false, 2, 2},
                                           ApplyCase{"simplex", false, 0, DMDUP_SIMPLEX}));

TEST_F(DeviceSettings, ApplyWritesPaperCopiesSourceAndOrientation) {
  fDevice->Mode.PaperSize = 1;
  TPrinterSettings& s = Read();
  ASSERT_TRUE(s.RequestPaperSize(TBVPaperSize::A5));
  ASSERT_TRUE(s.RequestCopies(2));
  ASSERT_TRUE(s.RequestOutputBin(TBVBin::Cassette));
  ASSERT_TRUE(s.RequestOrientation(poLandscape));
  s.SetCollate(1);
  s.ApplySettings();
  TDeviceMode dm = *Written();
  // A5 goes out as code 11, 148 × 210 mm; Cassette goes out as source 14.
  EXPECT_EQ(dm.PaperSize, 11);
  EXPECT_EQ(dm.PaperWidth, 1480);
  EXPECT_EQ(dm.PaperLength, 2100);
  EXPECT_EQ(dm.Copies, 2);
  EXPECT_EQ(dm.DefaultSource, 14);
  EXPECT_EQ(dm.Orientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(dm.Collate, 1);

  // Custom codes win over the tables.
  s.SetUseCustomPaperCode(true);
  s.SetCustomPaperCode(260);
  s.SetUseCustomBinCode(true);
  s.SetCustomBinCode(270);
  s.ApplySettings();
  dm = *Written();
  EXPECT_EQ(dm.PaperSize, 260);
  EXPECT_EQ(dm.DefaultSource, 270);

  // Default writes no paper code at all.
  s.RequestPaperSize(TBVPaperSize::Default);
  fPrinter->SetPrinterIndex(0);  // back to the device's own record (paper 1)
  s.ApplySettings();
  // The record keeps the device's own paper code 1.
  EXPECT_EQ(Written()->PaperSize, 1);
}

TEST_F(DeviceSettings, ApplyLeavesFieldsTheDeviceDoesNotHonour) {
  // Only copies are honoured, so paper, duplex and collate keep the device's values despite the
  // setters.
  fDevice->Mode.Fields = DM_COPIES;
  fDevice->Mode.PaperSize = 1;
  fDevice->Mode.Duplex = DMDUP_VERTICAL;
  fDevice->Mode.Collate = 0;
  TPrinterSettings& s = Read();
  s.SetExtendedDuplex(3);
  s.SetCollate(1);
  s.ApplySettings();
  TDeviceMode dm = *Written();
  EXPECT_EQ(dm.PaperSize, 1);
  EXPECT_EQ(dm.Duplex, DMDUP_VERTICAL);
  EXPECT_EQ(dm.Collate, 0);
}

TEST_F(DeviceSettings, ApplyHandlerSeesTheRecordAndMayCancel) {
  TPrinterSettings& s = Read();
  s.RequestCopies(5);
  TObject* sender = nullptr;
  // The handler receives the settings object as sender and a record that already holds the
  // requested copies.
  s.OnApplyPrinterSettings = [&](TObject* from, bool& cancel, TDeviceMode* dm) {
    sender = from;
    EXPECT_EQ(dm->Copies, 5);
    cancel = true;
  };
  s.ApplySettings();
  EXPECT_EQ(sender, &s);
  // Cancelling writes nothing, so the device's 1 copy remains.
  EXPECT_EQ(Written()->Copies, 1);

  // Changes the handler makes to the record are what gets written.
  s.OnApplyPrinterSettings = [](TObject*, bool&, TDeviceMode* dm) { dm->Copies = 7; };
  s.ApplySettings();
  EXPECT_EQ(Written()->Copies, 7);
}
