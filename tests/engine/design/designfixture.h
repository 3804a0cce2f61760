#pragma once
// What the designer's tests share: a real window on the sample template.
#include <QString>

#include <stdexcept>
#include <string>
#include <vector>

#include <brevia/data/query.h>
#include <brevia/design/designerwindow.h>
#include <brevia/design/document.h>
#include <brevia/design/propertygrid.h>
#include "fixtures.h"

template <class T>
T& Find(TBVDesignDocument& doc, const std::string& name) {
  auto* c = dynamic_cast<T*>(doc.Root().FindComponent(name));
  if (!c) throw std::runtime_error("no " + name);
  return *c;
}

// A window on Unit2.dfm, its data found where the sample keeps it, and its
// message boxes collected instead of shown.
struct TDesigner {
  TBVDesignerWindow window{(SetDefaultDriveRoot('C', SourcePath("app/data/c")),
                            TBVDesignDocument::Open(SourcePath("app/Unit2.dfm")))};
  std::vector<std::string> messages;
  TDesigner() {
    window.OnMessage = [this](const QString&, const QString& text) { messages.push_back(text.toStdString()); };
    window.Inspector().OnError = [this](const std::string& m) { messages.push_back(m); };
    window.show();
  }
  TBVDesignDocument& Doc() { return window.Document(); }
};
