/*
 * Registers every report control class once, then describes the shape control's published
 * properties and their defaults.
 */
#include <brevia/controls/controls.h>
#include <brevia/controls/datalabels.h>
#include <brevia/controls/image.h>
#include <brevia/core/brevia.h>

void RegisterBreviaClasses() {
  // Later calls return at once, so no class is registered twice.
  static bool done = false;
  if (done) return;
  done = true;
  RegisterCoreClasses();
  RegisterDataLabelClasses();
  RegisterImageClasses();

  TClassInfo& s = TBVShape::StaticClassInfo();
  s.Enum("Shape", ShapeTypeNames(), &TBVShape::Shape, &TBVShape::SetShape, std::optional<TBVShapeType>(bvsRectangle));
  s.Object("Pen", &TBVShape::Pen);
  s.Object("Brush", &TBVShape::Brush);
  s.Float("RoundFactor", &TBVShape::RoundFactor, &TBVShape::SetRoundFactor, 0.0L);
  s.Int("VertAdjust", &TBVShape::VertAdjust, &TBVShape::SetVertAdjust, 0);
  s.Int("Width", &TControl::Width, &TControl::SetWidth, 65);
  s.Int("Height", &TControl::Height, &TControl::SetHeight, 65);
  RegisterClass(s);
  RegisterBarcodeClasses();
}
