/*
 * Turns a stored page's bytes into a picture, plays it onto a canvas and measures the paper it
 * stands for. Each failure on the way becomes an EReportFileError whose text comes from
 * PageDamageMessage, so every caller reports a bad page in the same words.
 */
#include "engine/output/storedpage.h"

#include <brevia/output/pagestore.h>
#include <brevia/metafile/metafile.h>
#include <brevia/sysutils/units.h>

std::string PageDamageMessage(int n, const std::string& what) {
  return "Report file damaged: page " + std::to_string(n) + ": " + what;
}

TMetafile PagePicture(std::vector<uint8_t> bytes, int n) {
  TMetafile m;
  try {
    m.SetBytes(std::move(bytes));
  } catch (const EMetafileError& e) {
    throw EReportFileError(PageDamageMessage(n, e.what()));
  }
  return m;
}

TMetafile LoadStoredPage(TBVPageList& pages, int n) {
  std::optional<std::vector<uint8_t>> bytes = pages.GetPage(n);
  // A page the list does not have gets its own "not found" text instead of a picture error.
  if (!bytes) throw EReportFileError("Report file damaged: page " + std::to_string(n) + " not found");
  return PagePicture(std::move(*bytes), n);
}

void DrawStoredPage(const TMetafile& page, int n, TCanvas& canvas, const TRect& dest) {
  std::string damage = page.Play(canvas, dest);
  if (!damage.empty()) throw EReportFileError(PageDamageMessage(n, damage));
}

long double PictureWidth(const TMetafile& page) {
  return page.MMWidth() > 0 ? page.MMWidth() / 10.0L : page.Width() * kTenthsMmPerInch / ScreenPixelsPerInch;
}

long double PictureLength(const TMetafile& page) {
  return page.MMHeight() > 0 ? page.MMHeight() / 10.0L : page.Height() * kTenthsMmPerInch / ScreenPixelsPerInch;
}
