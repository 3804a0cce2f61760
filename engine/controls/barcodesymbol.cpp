#include "engine/controls/barcodesymbol.h"

#include <zint.h>

#include <algorithm>
#include <memory>

namespace {

struct TSymbolDeleter {
  void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};
using TSymbolPtr = std::unique_ptr<zint_symbol, TSymbolDeleter>;

int ZintSymbology(TBVBarcodeSymbology s) {
  switch (s) {
    case bcCode128: return BARCODE_CODE128;
    case bcCode39: return BARCODE_CODE39;
    case bcEAN13: return BARCODE_EANX;
    case bcUPCA: return BARCODE_UPCA;
    case bcITF14: return BARCODE_ITF14;
    case bcQRCode: return BARCODE_QRCODE;
    case bcDataMatrix: return BARCODE_DATAMATRIX;
    case bcPDF417: return BARCODE_PDF417;
    case bcAztec: return BARCODE_AZTEC;
  }
  return BARCODE_CODE128;
}

bool AllDigits(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The GS1 check digit of `digits` (weights 3, 1, 3, ... from the right).
char Gs1CheckDigit(const std::string& digits) {
  int sum = 0, weight = 3;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it, weight = 4 - weight) sum += (*it - '0') * weight;
  return static_cast<char>('0' + (10 - sum % 10) % 10);
}

// What libzint would take for a length it reads differently: EAN-X makes an
// EAN-8 or an add-on of a short number, and ITF-14 wants its data without
// the check digit that a GTIN-14 is usually written with.
bool CheckLength(TBVBarcodeSymbology s, std::string& data, std::string& error) {
  const size_t n = data.size();
  if (s == bcEAN13 && n != 12 && n != 13) {
    error = "EAN-13 takes 12 digits, or 13 with the check digit, not " + std::to_string(n) + " characters";
    return false;
  }
  if (s == bcUPCA && n != 11 && n != 12) {
    error = "UPC-A takes 11 digits, or 12 with the check digit, not " + std::to_string(n) + " characters";
    return false;
  }
  if (s == bcITF14 && n == 14 && AllDigits(data)) {
    const char want = Gs1CheckDigit(data.substr(0, 13));
    if (data[13] != want) {
      error = std::string("Invalid check digit '") + data[13] + "', expecting '" + want + "'";
      return false;
    }
    data.resize(13);
  }
  return true;
}

// Encodes and lays out at one module to a unit; null with `error` set on failure.
TSymbolPtr Layout(const std::string& data, const TBarcodeOptions& o, double height, std::string& error) {
  TSymbolPtr sym(ZBarcode_Create());
  if (!sym) {
    error = "Out of memory for the barcode";
    return nullptr;
  }
  sym->symbology = ZintSymbology(o.Symbology);
  sym->input_mode = UNICODE_MODE;
  // Readers need the quiet zones, and the control's own ground supplies them.
  sym->output_options |= BARCODE_QUIET_ZONES;
  sym->show_hrt = o.ShowText ? 1 : 0;
  // libzint's vectors have two units to a module at scale 1.
  sym->scale = 0.5f;
  if (height > 0) sym->height = static_cast<float>(height);
  switch (o.Symbology) {
    case bcQRCode:
    case bcAztec:
      sym->option_1 = static_cast<int>(o.Correction) + 1;
      break;
    case bcPDF417:
      sym->option_1 = static_cast<int>(o.Correction) + 2;
      break;
    default:
      break;
  }
  const int status = ZBarcode_Encode(sym.get(), reinterpret_cast<const unsigned char*>(data.data()),
                                     static_cast<int>(data.size()));
  if (status >= ZINT_ERROR) {
    error = sym->errtxt;
    return nullptr;
  }
  if (ZBarcode_Buffer_Vector(sym.get(), 0) >= ZINT_ERROR || !sym->vector) {
    error = sym->errtxt[0] ? sym->errtxt : "The barcode could not be laid out";
    return nullptr;
  }
  return sym;
}

}  // namespace

bool IsLinearSymbology(TBVBarcodeSymbology s) {
  return s == bcCode128 || s == bcCode39 || s == bcEAN13 || s == bcUPCA || s == bcITF14;
}

bool EncodeBarcode(const std::string& text, const TBarcodeOptions& o, TBarcodeSymbol& symbol, std::string& error) {
  symbol = TBarcodeSymbol{};
  std::string data = text;
  if (!CheckLength(o.Symbology, data, error)) return false;
  const bool fit = IsLinearSymbology(o.Symbology) && o.Height > 0;
  // A first layout tells how much of the height the text line and the quiet
  // zones take; the bars get the rest.
  constexpr double kTrialHeight = 50;
  TSymbolPtr sym = Layout(data, o, fit ? kTrialHeight : 0, error);
  if (!sym) return false;
  if (fit) {
    const double bars = o.Height - (sym->vector->height - kTrialHeight);
    if (bars < 1) {
      error = "The control is too low for the code";
      return false;
    }
    sym = Layout(data, o, bars, error);
    if (!sym) return false;
  }
  symbol.Width = sym->vector->width;
  symbol.Height = sym->vector->height;
  for (const zint_vector_rect* r = sym->vector->rectangles; r; r = r->next) {
    if (r->colour == 8) continue;  // white: the ground shows through
    symbol.Rects.push_back({r->x, r->y, r->width, r->height});
  }
  for (const zint_vector_string* s = sym->vector->strings; s; s = s->next)
    if (s->text) symbol.Texts.push_back({s->x, s->y, s->fsize, s->halign, reinterpret_cast<const char*>(s->text)});
  return true;
}
