#pragma once
// TBVImage: a picture printed in the control's rectangle, from a blob field,
// a file or the template itself. TPicture holds the picture: PNG, JPEG, BMP,
// SVG or EMF, told apart by their content, not by a file name.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <brevia/core/printable.h>
#include <brevia/graphics/graphics.h>
#include <brevia/expr/errors.h>

class TDataSet;
class TField;

// A picture that cannot be read or shown; the message names the control and
// the file or the row.
class EPictureError : public EBVError {
 public:
  using EBVError::EBVError;
};

enum TPictureFormat : uint8_t { pfNone, pfPng, pfJpeg, pfBmp, pfSvg, pfEmf };
// "PNG", "JPEG", "BMP", "SVG", "EMF"; "" for none.
std::string PictureFormatName(TPictureFormat f);
// The format the bytes are in, pfNone when they are none of these.
TPictureFormat DetectPictureFormat(const std::vector<uint8_t>& bytes);

class TPicture : public TPersistent {
  BV_DECLARE_CLASS(TPicture)
 public:
  TPicture();
  ~TPicture() override;

  bool Empty() const { return fData.empty(); }
  TPictureFormat Format() const { return fFormat; }
  // The picture's own bytes, as the file had them.
  const std::vector<uint8_t>& Data() const { return fData; }
  // Takes the bytes of a picture; EPictureError (`where` leads its message)
  // and no change when they are no picture this can show. Empty clears.
  void SetData(std::vector<uint8_t> bytes, const std::string& where = "Picture");
  void LoadFromFile(const std::string& path, const std::string& where = "Picture");
  void Clear();
  // Size unscaled, in pixels at 96 per inch; 0 for no picture.
  double Width() const;
  double Height() const;
  // Stretched over `dest`: rasters as one bitmap (a JPEG or PNG keeps its
  // bytes), SVG and EMF as vector drawing.
  void Draw(TCanvas& canvas, const TRect& dest) const;

  void Assign(const TPersistent& source) override;
  // "Data": the bytes as binary form data.
  void DefineProperties(TFiler& filer) override;

  std::function<void(TPicture*)> OnChange;

 private:
  struct TDecoded;
  std::vector<uint8_t> fData;
  TPictureFormat fFormat = pfNone;
  std::shared_ptr<const TDecoded> fDecoded;
};

class TBVImage : public TBVPrintable {
  BV_DECLARE_CLASS(TBVImage)
 public:
  explicit TBVImage(TComponent* owner);
  ~TBVImage() override;

  // Sources, the first one set wins: a blob field of the current record, a
  // file (relative to the template, or a drive path), the picture kept in
  // the template. A row whose field is empty shows the next source.
  TDataSet* DataSet() const { return fDataSet; }
  void SetDataSet(TDataSet* ds);
  const std::string& DataField() const { return fDataField; }
  void SetDataField(const std::string& name);
  const std::string& FileName() const { return fFileName; }
  void SetFileName(const std::string& name);
  TPicture* Picture() const { return fPicture.get(); }
  void SetPicture(const TPicture& p) { fPicture->Assign(p); }

  // Layout: Stretch fills the control; Proportional fits the picture keeping
  // its aspect ratio (before Stretch); Center centres it. Otherwise the
  // picture has its own size at the top left. It is clipped to the control.
  bool Stretch() const { return fStretch; }
  void SetStretch(bool v);
  bool Proportional() const { return fProportional; }
  void SetProportional(bool v);
  bool Center() const { return fCenter; }
  void SetCenter(bool v);

  // Where a picture of `pw` x `ph` goes in `box` by the layout (any unit).
  void Place(double boxL, double boxT, double boxW, double boxH, double pw, double ph, double& l, double& t,
             double& w, double& h) const;
  // The picture the run prints now (the current record's for a blob field); null for none.
  const TPicture* CurrentPicture();

  bool HasPicture() const override { return true; }
  void StretchDrawPicture(TCanvas& canvas, const TRect& dest) override;
  void BeginRun() override;
  void EndRun() override;
  void Print(int32_t x, int32_t y) override;
  // The picture in on-screen pixels by the layout.
  void Paint(TCanvas& canvas) override;
  void Notification(TComponent* c, TOperation op) override;

 private:
  std::string FileSource() const;
  void LoadFile(TPicture& into) const;
  const TPicture* DesignPicture();

  TDataSet* fDataSet = nullptr;
  std::string fDataField;
  std::string fFileName;
  std::unique_ptr<TPicture> fPicture;
  bool fStretch = false, fProportional = false, fCenter = false;
  // The run's pictures: the file's, and the current row's.
  TField* fField = nullptr;
  std::unique_ptr<TPicture> fFilePicture;
  std::unique_ptr<TPicture> fRowPicture;
  std::string fRowBytesSeen;  // the field's bytes the row picture was made from
  // The file as last shown on the design surface, and what was wrong with it.
  std::unique_ptr<TPicture> fDesignFile;
  std::string fDesignFileName;
  bool fDesignFileTried = false;
};

void RegisterImageClasses();
