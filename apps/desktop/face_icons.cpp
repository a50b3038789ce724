/*
 * Paints a 32 by 32 pixel icon for a face number: a rounded tile in a light tint of the face's
 * colour, with a short sign in a darker shade on top. A number that is not in the table gets the
 * same tile in grey and no sign. The table is built on the first call and kept, while the picture
 * is painted anew at each call.
 */
#include "face_icons.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>

#include <map>

namespace sonavel::desktop {

namespace {
struct Face {
  const char* glyph;
  QColor colour;
};
}  // namespace

QIcon faceIcon(int faceId) {
  static const std::map<int, Face> faces = {
      {1812, {"ə", QColor(30, 90, 200)}},    {1813, {"əə", QColor(30, 90, 200)}},
      {2151, {"批", QColor(30, 90, 200)}},   {40, {"注", QColor(110, 60, 160)}},
      {501, {"右", QColor(200, 110, 20)}},   {610, {"网", QColor(20, 140, 90)}},
      {1922, {"查", QColor(20, 140, 90)}},   {2810, {"表", QColor(90, 90, 90)}},
      {1980, {"典", QColor(150, 80, 30)}},   {2932, {"设", QColor(90, 90, 90)}},
      {576, {"复", QColor(30, 90, 200)}},    {119, {"“”", QColor(90, 90, 90)}},
      {2934, {"i", QColor(30, 90, 200)}},    {644, {"删", QColor(190, 40, 40)}},
      {137, {"排", QColor(190, 40, 40)}},    {2533, {"_", QColor(90, 90, 90)}},
      {459, {"__", QColor(90, 90, 90)}},     {68, {"♪", QColor(20, 140, 90)}},
      // The switches' "on" faces: the same sign in another colour.
      {215, {"右", QColor(20, 140, 90)}},    {790, {"网", QColor(30, 90, 200)}},
  };
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  auto it = faces.find(faceId);
  const QColor c = it != faces.end() ? it->second.colour : QColor(150, 150, 150);
  p.setBrush(c.lighter(185));
  p.setPen(QPen(c, 1.5));
  p.drawRoundedRect(QRectF(2, 2, 28, 28), 6, 6);
  if (it != faces.end()) {
    QFont f = p.font();
    // The length is counted after decoding, because one Chinese sign is three bytes of UTF-8. Two
    // characters get 14 pixels to fit the tile, one gets 19.
    f.setPixelSize(QString::fromUtf8(it->second.glyph).size() > 1 ? 14 : 19);
    f.setBold(true);
    p.setFont(f);
    p.setPen(c.darker(130));
    p.drawText(QRectF(0, 0, 32, 31), Qt::AlignCenter, QString::fromUtf8(it->second.glyph));
  }
  return QIcon(pm);
}

}  // namespace sonavel::desktop
