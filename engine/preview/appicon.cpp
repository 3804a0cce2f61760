#include <brevia/preview/appicon.h>

#include <QByteArray>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include "appicon_svg.h"

QIcon BreviaIcon() {
  // Drawn here rather than through an icon plugin, which a machine may lack.
  static const QIcon icon = [] {
    QSvgRenderer svg{QByteArray(kBreviaIconSvg)};
    QIcon drawn;
    if (!svg.isValid()) return drawn;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
      QPixmap pixmap(size, size);
      pixmap.fill(Qt::transparent);
      QPainter painter(&pixmap);
      svg.render(&painter);
      painter.end();
      drawn.addPixmap(pixmap);
    }
    return drawn;
  }();
  return icon;
}
