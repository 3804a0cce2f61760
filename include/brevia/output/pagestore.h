#pragma once
// TBVPageList: the page records inside a page stream (layout in
// pagefileformat.h), and the report file, which is that stream saved byte for
// byte. A page is handed in and out as the bytes of its EMF picture. Large
// bitmap images are kept once in the stream however many pages show them
// (pagepictures.h); the page read back holds them again.
//
// Random access: the list remembers every record's start as pages are added
// or first walked, so any page already reached once costs one seek. Reading
// a page never trusts a position or length it reads: a chain that is cut
// short, points outside the stream or back into itself raises
// EReportFileError naming the page, in at most one step per record.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <brevia/output/outline.h>
#include <brevia/output/pagemarks.h>
#include <brevia/classes/stream.h>

// The page stream and its picture table stay inside the library.
class TBVStream;
class TBVPictureTable;

// A report file or page stream whose bytes do not hold what they should.
// The message names the page or the offset ("Report file damaged: page 7 not
// found: …").
class EReportFileError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

class TBVPageList {
 public:
  TBVPageList();
  ~TBVPageList();
  TBVPageList(const TBVPageList&) = delete;
  TBVPageList& operator=(const TBVPageList&) = delete;

  int PageTotal() const { return fPageTotal; }
  bool Compression() const { return fCompression; }
  void SetCompression(bool compression) { fCompression = compression; }
  // Creation time of the header last written or read (days since
  // 1899-12-30, local time); 0 before either.
  double CreationTime() const { return fCreationTime; }
  // The headings of the pages. Those of a loaded report file are read from
  // its pages on first use, so that only a reader that wants them pays for
  // reading every page.
  TBVOutline& Outline();

  // The page stream, owned; replacing it (or passing null) frees the old one
  // and forgets the remembered record starts. PageTotal is left as it is.
  TBVStream* Stream() const { return fStream.get(); }
  void SetStream(std::unique_ptr<TBVStream> stream);

  // Appends page PageTotal + 1 (writing the header first when it is page 1)
  // and leaves the stream at its end. Throws std::logic_error without a
  // stream, std::length_error when the stream would pass 2 GiB.
  void AddPage(std::span<const uint8_t> picture);
  // Page n's picture; nullopt when n is not in 1..PageTotal or there is no
  // stream. Leaves the stream at the next record. Throws EReportFileError
  // when the record is damaged.
  std::optional<std::vector<uint8_t>> GetPage(int n);
  // The links and headings of page n as AddPage read them (empty marks when
  // it has none); nullopt for pages it did not add (a loaded file's), whose
  // picture must be read for them.
  std::optional<TBVPageMarks> RunMarks(int n) const;
  // Moves the stream to the start of page n's record (1 <= n); throws
  // EReportFileError when the chain does not lead there.
  void SeekToPage(int n);

  // Writes the 128-byte header at position 0 with PageTotal, Compression
  // and the current time.
  void WriteHeader();
  // Takes PageTotal, Compression and the creation time from the header at
  // position 0, in any of the three layouts.
  void ReadHeader();

  // Opens a saved report file (read-only) as the stream and walks its chain
  // once; on failure the list is left without a stream and without pages.
  void LoadReportFile(const std::string& name);
  // Writes the stream to `name`, replacing it only once the whole file is
  // written (EWriteError naming `name` otherwise, with `name` as it was);
  // saving a report file onto the file it was loaded from leaves it as it is.
  void SaveReportFile(const std::string& name);
  // PageTotal := 0; the stream is left as it is.
  void Clear();

 private:
  [[noreturn]] void Damaged(const std::string& message) const;
  void ExtendIndexTo(int n);
  // Appends a record to fRecord, which the stream will hold from `base` on:
  // a page record, or a picture record (number 0) holding a bitmap record.
  void AppendRecord(int32_t number, std::span<const uint8_t> bytes, int64_t base);
  // The bitmap record of the picture record at `start`; EReportFileError
  // (without the page) when there is none.
  std::vector<uint8_t> ReadPicture(int64_t start);
  void ForgetRecords();
  // The headings marked on page `page`, into the outline.
  void AddHeadings(int page, const TBVPageMarks& marks);
  TBVStream& RequireStream(const char* operation) const;

  mutable std::recursive_mutex fLock;
  std::unique_ptr<TBVStream> fStream;
  int fPageTotal = 0;
  bool fCompression = false;
  double fCreationTime = 0;
  TBVOutline fOutline;
  bool fOutlinePending = false;  // a loaded file's headings are still in its pages
  // Pages 1 to fRunMarksKnown came through AddPage; those with links or
  // headings have them here.
  std::map<int, TBVPageMarks> fRunMarks;
  int fRunMarksKnown = 0;
  std::string fFileName;  // of a loaded report file, for messages

  // fStarts[i] is the start of page i + 1's record, checked to hold that
  // page number and a next position inside the stream; fChainEnd is that
  // next position of the last one. Positions fit 32 bits by the format.
  std::vector<uint32_t> fStarts;
  std::vector<uint32_t> fEnds;           // each page record's next position
  std::vector<uint32_t> fPictureStarts;  // picture records met, ascending
  int64_t fChainEnd = 0;
  std::unique_ptr<TBVPictureTable> fPictures;
  bool fPictureFormat = true;  // the stream may hold picture records
  bool fHasPictures = false;   // it does: the header says so
  std::vector<uint8_t> fRecord;  // reused buffer of one record
};
