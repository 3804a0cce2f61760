/*
 * Paints the small toolbar icons of a preview window with QPainter, one picture per integer index.
 * BVToolImage makes a transparent 32x32 pixmap at device pixel ratio 2, so all drawing happens in
 * a 16x16 logical space, and passes the painter to Draw. Draw picks a picture by index and builds
 * it from shared helpers: a ruled page, a blue arrowhead, a printer and a magnifier. Index 13 and
 * any index outside 0 to 17 leave the icon blank.
 */
#include "engine/preview/toolimages.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

#include <cmath>

namespace {

const QColor kInk(40, 40, 40);
const QColor kBlue(30, 90, 170);
const QColor kPaper(255, 255, 255);

void Page(QPainter& p, QRectF r) {
  p.setPen(QPen(kInk, 1));
  p.setBrush(kPaper);
  p.drawRect(r);
  p.setPen(QPen(QColor(150, 150, 150), 1));
  for (qreal y = r.top() + 3; y < r.bottom() - 1; y += 2.5) p.drawLine(QPointF(r.left() + 2, y), QPointF(r.right() - 2, y));
}

// The arrowhead's base runs from y 3 to 13 at column x, and its tip lies 5 away at y 8. For
// example, Triangle(p, 6.5, -1) puts the tip at x 1.5.
void Triangle(QPainter& p, qreal x, qreal dir) {
  // dir +1 points right, -1 left; x is the tip's base column.
  QPolygonF t;
  t << QPointF(x, 3) << QPointF(x, 13) << QPointF(x + dir * 5, 8);
  p.setPen(Qt::NoPen);
  p.setBrush(kBlue);
  p.drawPolygon(t);
}

// Leaves a green pen set on return, so callers set their own pen before drawing more.
void Printer(QPainter& p) {
  p.setPen(QPen(kInk, 1));
  p.setBrush(kPaper);
  p.drawRect(QRectF(4.5, 1.5, 7, 5));
  p.setBrush(QColor(190, 190, 190));
  p.drawRoundedRect(QRectF(1.5, 6.5, 13, 6), 1, 1);
  p.setBrush(kPaper);
  p.drawRect(QRectF(4.5, 10.5, 7, 4));
  p.setPen(QPen(QColor(40, 160, 40), 1));
  p.drawPoint(QPointF(12.5, 8.5));
}

// The handle starts at 0.7 r along both axes, about 45 degrees round the rim, and always ends at
// the fixed corner (15, 15).
void Magnifier(QPainter& p, qreal cx, qreal cy, qreal r) {
  p.setPen(QPen(kInk, 1.5));
  p.setBrush(QColor(220, 235, 255));
  p.drawEllipse(QPointF(cx, cy), r, r);
  p.setPen(QPen(kInk, 2.5, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(cx + r * 0.7, cy + r * 0.7), QPointF(15, 15));
}

// Strokes of width 1 sit on half-unit coordinates such as 0.5 so they cover whole logical pixels
// instead of blurring across two.
void Draw(QPainter& p, int index) {
  switch (index) {
    case 0:  // zoom to fit: the whole page in a frame
      p.setPen(QPen(kBlue, 1));
      p.setBrush(Qt::NoBrush);
      p.drawRect(QRectF(0.5, 0.5, 15, 15));
      Page(p, QRectF(4.5, 2.5, 7, 11));
      break;
    case 1: {  // 100 %
      QFont f("DejaVu Sans");
      f.setPixelSize(8);
      f.setBold(true);
      p.setFont(f);
      Page(p, QRectF(1.5, 1.5, 13, 13));
      p.setPen(kBlue);
      p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, "1:1");
      break;
    }
    // The arrowheads face outward with tips at 1.5 and 14.5, where they meet the inner edges of
    // the two bars.
    case 2:  // zoom to width: a page between two edges, an arrow reaching both
      p.fillRect(QRectF(0, 1, 1.5, 14), kInk);
      p.fillRect(QRectF(14.5, 1, 1.5, 14), kInk);
      p.setPen(QPen(kBlue, 1.5));
      p.drawLine(QPointF(4, 8), QPointF(12, 8));
      Triangle(p, 6.5, -1);
      Triangle(p, 9.5, 1);
      break;
    case 3:  // first page
      p.fillRect(QRectF(3, 3, 2, 10), kBlue);
      Triangle(p, 11, -1);
      break;
    case 4:  // previous page
      Triangle(p, 10, -1);
      break;
    case 5:  // next page
      Triangle(p, 6, 1);
      break;
    case 6:  // last page
      Triangle(p, 5, 1);
      p.fillRect(QRectF(11, 3, 2, 10), kBlue);
      break;
    case 7:  // printer setup: a printer and a check list
      Printer(p);
      p.setPen(QPen(kBlue, 1.5));
      p.drawLine(QPointF(9, 13), QPointF(11, 15));
      p.drawLine(QPointF(11, 15), QPointF(15.5, 9));
      break;
    case 8:  // print
      Printer(p);
      break;
    case 9: {  // load: an open folder
      p.setPen(QPen(kInk, 1));
      p.setBrush(QColor(240, 200, 90));
      QPolygonF back;
      back << QPointF(1.5, 3.5) << QPointF(6, 3.5) << QPointF(7.5, 5) << QPointF(13.5, 5) << QPointF(13.5, 13.5)
           << QPointF(1.5, 13.5);
      p.drawPolygon(back);
      p.setBrush(QColor(250, 220, 120));
      QPolygonF front;
      front << QPointF(1.5, 13.5) << QPointF(4, 7.5) << QPointF(15.5, 7.5) << QPointF(13.5, 13.5);
      p.drawPolygon(front);
      break;
    }
    case 10:  // save: a disk
      p.setPen(QPen(kInk, 1));
      p.setBrush(kBlue);
      p.drawRect(QRectF(1.5, 1.5, 13, 13));
      p.setBrush(kPaper);
      p.drawRect(QRectF(4.5, 1.5, 7, 5));
      p.setBrush(QColor(200, 200, 200));
      p.drawRect(QRectF(3.5, 9.5, 9, 5));
      break;
    case 11:  // search
      Magnifier(p, 6.5, 6.5, 4.5);
      break;
    case 12: {  // select a page: a page with a number sign
      Page(p, QRectF(2.5, 0.5, 11, 15));
      QFont f("DejaVu Sans");
      f.setPixelSize(10);
      f.setBold(true);
      p.setFont(f);
      p.setPen(kBlue);
      p.drawText(QRectF(0, 1, 16, 15), Qt::AlignCenter, "#");
      break;
    }
    case 14:  // zoom in
    case 15: {  // zoom out
      Magnifier(p, 6.5, 6.5, 5);
      p.setPen(QPen(kBlue, 1.5));
      p.drawLine(QPointF(4, 6.5), QPointF(9, 6.5));
      // Only zoom in adds the vertical bar that turns the minus into a plus.
      if (index == 14) p.drawLine(QPointF(6.5, 4), QPointF(6.5, 9));
      break;
    }
    case 16:  // side panel: a window with its left part set off
      p.setPen(QPen(kInk, 1));
      p.setBrush(kPaper);
      p.drawRect(QRectF(0.5, 1.5, 15, 13));
      p.fillRect(QRectF(1, 2, 5, 12), QColor(190, 205, 230));
      p.drawLine(QPointF(6.5, 1.5), QPointF(6.5, 14.5));
      break;
    case 17: {  // stop: a red octagon
      QPolygonF o;
      for (int i = 0; i < 8; ++i) {
        // Vertices start at 22.5 degrees and step by 45, so the flat edges face up, down and to
        // the sides around the centre (8, 8).
        const double a = (22.5 + 45 * i) * 3.14159265358979 / 180;
        o << QPointF(8 + 7.5 * std::cos(a), 8 + 7.5 * std::sin(a));
      }
      p.setPen(QPen(QColor(120, 0, 0), 1));
      p.setBrush(QColor(200, 30, 30));
      p.drawPolygon(o);
      p.fillRect(QRectF(4, 7, 8, 2), kPaper);
      break;
    }
    default:  // 13: the blank spacer
      break;
  }
}

}  // namespace

QIcon BVToolImage(int index) {
  QPixmap pixmap(32, 32);
  // Ratio 2 maps the 32 physical pixels to 16 logical units, so Draw's coordinates come out twice
  // as fine.
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  {
    // The painter lives in its own scope so painting ends before the pixmap is wrapped in the
    // icon.
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    Draw(p, index);
  }
  return QIcon(pixmap);
}
