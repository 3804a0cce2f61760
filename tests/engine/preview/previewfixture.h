#pragma once
// Printers with real stored pages for the preview's tests.
#include <QCoreApplication>
#include <QEvent>

#include <functional>
#include <string>
#include <vector>

#include <brevia/output/printer.h>
#include <brevia/app/application.h>

// Delivers posted messages and deferred deletions.
inline void PumpAll() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Page i holds the texts texts(i), each drawn as one text record.
inline void DrawTextPages(TBVPrinter& p, int count,
                          const std::function<std::vector<std::string>(int)>& texts, bool finish = true) {
  p.BeginDoc();
  for (int i = 1; i <= count; ++i) {
    p.NewPage();
    int y = 100;
    for (const std::string& t : texts(i)) {
      p.Canvas()->TextOut(p.XPos(100), p.YPos(y), t);
      y += 60;
    }
  }
  if (finish) p.EndDoc();
}

inline void DrawNumberedPages(TBVPrinter& p, int count, bool finish = true) {
  DrawTextPages(p, count, [](int i) { return std::vector<std::string>{"Page" + std::to_string(i)}; }, finish);
}
