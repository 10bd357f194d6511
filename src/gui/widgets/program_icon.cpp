/*
 * Paints the icon in code, from back to front, so that each size is drawn afresh instead of being
 * scaled from another.
 */
#include "gui/widgets/program_icon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace vantrel {

QPixmap program_icon_pixmap(int size) {
  QPixmap pixmap(size, size);
  // A new pixmap's contents are undefined; this also leaves the area outside the rounded corners
  // clear.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // Drawn on a 32-unit grid and scaled.
  p.scale(size / 32.0, size / 32.0);

  // The case.
  QRectF body(1.5, 1.5, 29, 29);
  QLinearGradient shade(0, 1.5, 0, 30.5);
  shade.setColorAt(0, QColor(0x3A, 0x78, 0xC8));
  shade.setColorAt(1, QColor(0x14, 0x3C, 0x78));
  p.setPen(QPen(QColor(0x0C, 0x24, 0x4A), 0.8));
  p.setBrush(shade);
  p.drawRoundedRect(body, 5, 5);

  // The V.
  QPainterPath v;
  v.moveTo(6, 10);
  v.lineTo(11, 10);
  v.lineTo(16, 22);
  v.lineTo(21, 10);
  v.lineTo(26, 10);
  v.lineTo(18.5, 27.5);
  v.lineTo(13.5, 27.5);
  v.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawPath(v);

  // The LED, lit.
  QRadialGradient glow(QPointF(25.4, 5.0), 3.0);
  // The glow's centre lies 0.6 right of and 0.7 above the LED's, which puts the highlight towards
  // the upper right.
  glow.setColorAt(0, QColor(0xC8, 0xFF, 0xB4));
  glow.setColorAt(1, QColor(0x1E, 0xB4, 0x28));
  p.setPen(QPen(QColor(0x0A, 0x50, 0x0A), 0.6));
  p.setBrush(glow);
  p.drawEllipse(QPointF(24.8, 5.7), 2.4, 2.4);
  return pixmap;
}

QIcon program_icon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(program_icon_pixmap(size));
  return icon;
}

}  // namespace vantrel
