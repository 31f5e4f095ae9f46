// Draws the pictures that the server carries (page pictures, identity pictures, its own file-type
// icons, the site icon and the watermark source), writes them into a folder and writes the C++
// source that embeds them. Run through make-pictures.sh; its output is committed.

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

namespace {

using Draw = std::function<void(QPainter&)>;

// The backdrop of the identity and tool-bar pictures; the server makes it transparent.
const QColor kListBackdrop(0xD6, 0xDF, 0xF7);
// The transparent colour of the wait marks.
const QColor kPureRed(255, 0, 0);

// Holds every encoded picture by name. MakeAll fills it, and it is then read in name order both to
// write the files and to generate the source, so the table in the generated code is sorted by
// name.
std::map<QString, QByteArray> pictures;

// Encodes into the byte array through a QBuffer; a quality of -1 leaves the format's default.
QByteArray Encode(const QImage& image, const char* format, int quality = -1) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format, quality);
  return bytes;
}

// Paints `draw` in a 16-unit square scaled to the picture, on a transparent ground.
QImage Paint(int width, int height, qreal scale, const Draw& draw) {
  // Premultiplied ARGB on a transparent fill keeps untouched pixels fully transparent. The scale
  // lets a drawing made for 16 units fill 32 pixels at scale 2.
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(scale, scale);
  draw(painter);
  return image;
}

QImage OnBackdrop(const QImage& art, const QColor& backdrop) {
  // RGB32 has no alpha, so the art is flattened onto the backdrop colour and every pixel comes out
  // opaque.
  QImage image(art.size(), QImage::Format_RGB32);
  image.fill(backdrop);
  QPainter painter(&image);
  painter.drawImage(0, 0, art);
  return image;
}

// Pixels mostly transparent become pure red, the rest opaque on white.
QImage WithRedKey(const QImage& art) {
  QImage image = OnBackdrop(art, Qt::white);
  for (int y = 0; y < art.height(); ++y) {
    for (int x = 0; x < art.width(); ++x) {
      // The alpha of the original art decides, not the flattened copy. Below 96 of 255 a pixel
      // becomes the red key, so soft edges vanish and only nearly solid pixels keep their
      // white-blended colour.
      if (qAlpha(art.pixel(x, y)) < 96) image.setPixelColor(x, y, kPureRed);
    }
  }
  return image;
}

// Sheet of paper with a folded corner, the ground of most file icons.
void Page(QPainter& p, const QColor& edge = QColor(0x70, 0x78, 0x88)) {
  QPainterPath sheet;
  // Half-unit coordinates put the 1-unit pen on pixel centres, so at scale 1 the outline covers
  // whole pixels instead of blurring over two.
  sheet.moveTo(2.5, 0.5);
  sheet.lineTo(10, 0.5);
  sheet.lineTo(13.5, 4);
  sheet.lineTo(13.5, 15.5);
  sheet.lineTo(2.5, 15.5);
  sheet.closeSubpath();
  QLinearGradient fill(0, 0, 0, 16);
  fill.setColorAt(0, Qt::white);
  fill.setColorAt(1, QColor(0xE8, 0xEC, 0xF2));
  p.setPen(QPen(edge, 1));
  p.setBrush(fill);
  p.drawPath(sheet);
  QPainterPath fold;
  fold.moveTo(10, 0.5);
  fold.lineTo(10, 4);
  fold.lineTo(13.5, 4);
  p.setBrush(QColor(0xD0, 0xD6, 0xE0));
  p.drawPath(fold);
}

void Lines(QPainter& p, const QColor& colour, int count, qreal top = 6) {
  p.setPen(QPen(colour, 1));
  // Draws one line every 2 units from `top`: four lines from 6 sit at 6, 8, 10 and 12.
  for (int i = 0; i < count; ++i) p.drawLine(QPointF(4.5, top + i * 2), QPointF(11.5, top + i * 2));
}

void Folder(QPainter& p) {
  p.setPen(QPen(QColor(0xB0, 0x80, 0x20), 1));
  p.setBrush(QColor(0xF0, 0xC0, 0x50));
  // The back with its tab is drawn first, so the front rectangle painted over it hides its lower
  // part.
  QPainterPath back;
  back.moveTo(0.5, 3);
  back.lineTo(5.5, 3);
  back.lineTo(7, 4.5);
  back.lineTo(15.5, 4.5);
  back.lineTo(15.5, 14.5);
  back.lineTo(0.5, 14.5);
  back.closeSubpath();
  p.drawPath(back);
  QLinearGradient front(0, 6, 0, 15);
  front.setColorAt(0, QColor(0xFF, 0xE0, 0x8A));
  front.setColorAt(1, QColor(0xF5, 0xC2, 0x4C));
  p.setBrush(front);
  p.drawRect(QRectF(0.5, 6.5, 15, 8));
}

void Drive(QPainter& p) {
  QLinearGradient body(0, 5, 0, 12);
  body.setColorAt(0, QColor(0xE4, 0xE7, 0xEB));
  body.setColorAt(1, QColor(0x9A, 0xA2, 0xAC));
  p.setPen(QPen(QColor(0x50, 0x58, 0x62), 1));
  p.setBrush(body);
  p.drawRoundedRect(QRectF(0.5, 5.5, 15, 6.5), 1.5, 1.5);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x30, 0xD0, 0x40));
  p.drawEllipse(QPointF(12.5, 9), 1.1, 1.1);
  p.setPen(QPen(QColor(0x60, 0x68, 0x72), 0.8));
  p.drawLine(QPointF(2.5, 9), QPointF(8.5, 9));
}

void Monitor(QPainter& p, const QRectF& screen) {
  p.setPen(QPen(QColor(0x40, 0x44, 0x4C), 1));
  p.setBrush(QColor(0xC8, 0xCC, 0xD4));
  p.drawRoundedRect(screen, 1, 1);
  QLinearGradient glass(screen.topLeft(), screen.bottomRight());
  glass.setColorAt(0, QColor(0x60, 0xA8, 0xF0));
  glass.setColorAt(1, QColor(0x20, 0x50, 0xB0));
  p.setPen(Qt::NoPen);
  p.setBrush(glass);
  // The glass is inset by 1.5 units so the grey frame shows around it. The stand hangs below the
  // screen's bottom edge, centred on it.
  p.drawRect(screen.adjusted(1.5, 1.5, -1.5, -1.5));
  p.setBrush(QColor(0x70, 0x74, 0x7C));
  const qreal mid = screen.center().x();
  p.drawRect(QRectF(mid - 1.5, screen.bottom(), 3, 2));
  p.drawRect(QRectF(mid - 4, screen.bottom() + 2, 8, 1.2));
}

void Computer(QPainter& p) { Monitor(p, QRectF(1.5, 1.5, 13, 10)); }

void ImageFile(QPainter& p) {
  Page(p);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x9C, 0xD4, 0xF8));
  p.drawRect(QRectF(4, 5, 8, 8));
  p.setBrush(QColor(0xF8, 0xC0, 0x30));
  p.drawEllipse(QPointF(9.5, 7), 1.3, 1.3);
  QPainterPath hill;
  hill.moveTo(4, 13);
  hill.lineTo(6.5, 9);
  hill.lineTo(9, 13);
  p.setBrush(QColor(0x40, 0x98, 0x40));
  p.drawPath(hill);
}

void AudioFile(QPainter& p) {
  Page(p);
  p.setPen(QPen(QColor(0x70, 0x30, 0xA0), 1.2));
  p.drawLine(QPointF(9.5, 5), QPointF(9.5, 11.5));
  p.drawLine(QPointF(9.5, 5), QPointF(11.5, 6.5));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x70, 0x30, 0xA0));
  p.drawEllipse(QPointF(8, 12), 1.8, 1.4);
}

void VideoFile(QPainter& p) {
  Page(p);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x30, 0x34, 0x3C));
  p.drawRect(QRectF(4, 5, 8, 8));
  p.setBrush(Qt::white);
  for (int i = 0; i < 4; ++i) {
    p.drawRect(QRectF(4.5, 5.5 + i * 2, 1, 1));
    p.drawRect(QRectF(10.5, 5.5 + i * 2, 1, 1));
  }
  QPainterPath play;
  play.moveTo(7, 7);
  play.lineTo(9.5, 9);
  play.lineTo(7, 11);
  p.setBrush(QColor(0xF0, 0x50, 0x40));
  p.drawPath(play);
}

void Archive(QPainter& p) {
  p.setPen(QPen(QColor(0x80, 0x58, 0x20), 1));
  p.setBrush(QColor(0xD8, 0xA8, 0x60));
  p.drawRect(QRectF(1.5, 5.5, 13, 9));
  p.setBrush(QColor(0xE8, 0xC0, 0x80));
  QPainterPath lid;
  lid.moveTo(1.5, 5.5);
  lid.lineTo(3.5, 2.5);
  lid.lineTo(12.5, 2.5);
  lid.lineTo(14.5, 5.5);
  lid.closeSubpath();
  p.drawPath(lid);
  p.setPen(QPen(QColor(0xA0, 0x70, 0x30), 1.5));
  p.drawLine(QPointF(8, 2.5), QPointF(8, 14.5));
}

void Document(QPainter& p) {
  Page(p);
  Lines(p, QColor(0x30, 0x60, 0xC0), 4);
}

void Spreadsheet(QPainter& p) {
  Page(p);
  p.setPen(QPen(QColor(0x20, 0x90, 0x40), 0.8));
  for (int i = 0; i < 4; ++i) p.drawLine(QPointF(4, 6 + i * 2.3), QPointF(12, 6 + i * 2.3));
  p.drawLine(QPointF(6.7, 6), QPointF(6.7, 12.9));
  p.drawLine(QPointF(9.4, 6), QPointF(9.4, 12.9));
}

void Presentation(QPainter& p) {
  Page(p);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xE0, 0x70, 0x20));
  p.drawRect(QRectF(4.5, 10, 2, 3));
  p.drawRect(QRectF(7, 7, 2, 6));
  p.drawRect(QRectF(9.5, 9, 2, 4));
}

void WebPage(QPainter& p) {
  Page(p);
  p.setPen(QPen(QColor(0x20, 0x70, 0xC0), 0.9));
  p.setBrush(QColor(0xB8, 0xDC, 0xF8));
  p.drawEllipse(QPointF(8, 10), 3.5, 3.5);
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(8, 10), 1.5, 3.5);
  p.drawLine(QPointF(4.5, 10), QPointF(11.5, 10));
}

void Script(QPainter& p) {
  Page(p);
  p.setPen(QPen(QColor(0x20, 0x80, 0x30), 1.2));
  p.drawLine(QPointF(4.5, 7), QPointF(6.5, 9));
  p.drawLine(QPointF(6.5, 9), QPointF(4.5, 11));
  p.drawLine(QPointF(7.5, 12), QPointF(11, 12));
}

void Program(QPainter& p) {
  p.setPen(QPen(QColor(0x40, 0x48, 0x58), 1));
  p.setBrush(QColor(0xF4, 0xF6, 0xFA));
  p.drawRect(QRectF(0.5, 2.5, 15, 11));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x30, 0x70, 0xD0));
  p.drawRect(QRectF(1, 3, 14, 2.5));
  p.setBrush(QColor(0x80, 0x88, 0x98));
  p.drawEllipse(QPointF(8, 9.5), 2.6, 2.6);
  p.setBrush(QColor(0xF4, 0xF6, 0xFA));
  p.drawEllipse(QPointF(8, 9.5), 1, 1);
}

void FontFile(QPainter& p) {
  Page(p);
  p.setPen(QPen(QColor(0xA0, 0x20, 0x40), 1.4));
  p.drawLine(QPointF(5, 13), QPointF(8, 5.5));
  p.drawLine(QPointF(8, 5.5), QPointF(11, 13));
  p.drawLine(QPointF(6.3, 10.5), QPointF(9.7, 10.5));
}

void TextFile(QPainter& p) {
  Page(p);
  Lines(p, QColor(0x90, 0x98, 0xA8), 4);
}

void GenericFile(QPainter& p) { Page(p); }

// The own file-type icons, in the order of the system icon list.
const std::vector<Draw> kFileIcons = {
    GenericFile, TextFile, Folder,       Drive,   Computer, ImageFile, AudioFile, VideoFile,
    Archive,     Document, Spreadsheet, Presentation, WebPage, Script, Program, FontFile,
};

// A person's head and shoulders in `colour`.
void Person(QPainter& p, const QColor& colour, qreal x = 8, qreal scale = 1) {
  p.setPen(QPen(colour.darker(160), 0.8));
  p.setBrush(colour);
  // Head and body shrink with `scale` and move down, so the figure still stands on the bottom
  // edge. At scale 1 the head centre is at 5 and the body starts at 9; at 0.85 they are at 5.6 and
  // 9.6. The body's base always lies at 15.
  p.drawEllipse(QPointF(x, 5 * scale + (1 - scale) * 9), 2.8 * scale, 2.8 * scale);
  QPainterPath body;
  const qreal top = 9 + (1 - scale) * 4;
  body.moveTo(x - 5 * scale, 15);
  body.cubicTo(x - 5 * scale, top, x + 5 * scale, top, x + 5 * scale, 15);
  body.closeSubpath();
  p.drawPath(body);
}

void Key(QPainter& p) {
  p.setPen(QPen(QColor(0x90, 0x70, 0x00), 0.8));
  p.setBrush(QColor(0xF8, 0xD0, 0x30));
  p.drawEllipse(QPointF(12, 10), 2, 2);
  p.drawRect(QRectF(11.3, 11.5, 1.4, 4));
}

// In MakeAll each number becomes the picture name "list" followed by it, drawn on kListBackdrop.
const std::map<int, Draw> kIdentityPictures = {
    {10, [](QPainter& p) { Person(p, QColor(0xB0, 0xB4, 0xBC)); }},  // not identified
    {19, [](QPainter& p) { Person(p, QColor(0x80, 0xC8, 0x70)); }},  // anonymous visitor
    {20,  // local account
     [](QPainter& p) {
       // The small monitor sits at the top right, and the smaller person is drawn after it so it
       // overlaps the screen.
       Monitor(p, QRectF(7.5, 1.5, 8, 6.5));
       Person(p, QColor(0x50, 0x90, 0xE0), 5.5, 0.85);
     }},
    {11,  // named user
     [](QPainter& p) {
       Person(p, QColor(0x50, 0x90, 0xE0), 6.5);
       Key(p);
     }},
    {18, [](QPainter& p) { Monitor(p, QRectF(1.5, 2.5, 13, 9)); }},  // host
    {12,                                                              // buddy server
     [](QPainter& p) {
       // The smaller person is drawn first, so the larger one overlaps it.
       Person(p, QColor(0xF0, 0xA0, 0x40), 11, 0.8);
       Person(p, QColor(0x50, 0x90, 0xE0), 5.5, 0.9);
     }},
};

void InfoSign(QPainter& p) {
  QRadialGradient ball(QPointF(6, 5), 9);
  ball.setColorAt(0, QColor(0x70, 0xB0, 0xFF));
  ball.setColorAt(1, QColor(0x10, 0x50, 0xC0));
  p.setPen(QPen(QColor(0x10, 0x40, 0x90), 0.8));
  p.setBrush(ball);
  p.drawEllipse(QPointF(8, 8), 7, 7);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(8, 4.8), 1.2, 1.2);
  p.drawRoundedRect(QRectF(7, 7, 2, 5.5), 0.6, 0.6);
}

void Hourglass(QPainter& p, qreal w, qreal h) {
  QPainterPath glass;
  glass.moveTo(1, 1);
  glass.lineTo(w - 1, 1);
  glass.lineTo(w / 2 + 0.8, h / 2);
  glass.lineTo(w - 1, h - 1);
  glass.lineTo(1, h - 1);
  glass.lineTo(w / 2 - 0.8, h / 2);
  glass.closeSubpath();
  p.setPen(QPen(QColor(0x20, 0x28, 0x40), 1));
  p.setBrush(QColor(0xF0, 0xF4, 0xFF));
  p.drawPath(glass);
  QPainterPath sand;
  sand.moveTo(w / 2, h / 2 + 1);
  sand.lineTo(w - 2.2, h - 1.8);
  sand.lineTo(2.2, h - 1.8);
  sand.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xE0, 0xA0, 0x20));
  p.drawPath(sand);
  // Thicker caps are drawn last and cover the ends of the glass outline.
  p.setPen(QPen(QColor(0x20, 0x28, 0x40), 1.6));
  p.drawLine(QPointF(0.5, 0.8), QPointF(w - 0.5, 0.8));
  p.drawLine(QPointF(0.5, h - 0.8), QPointF(w - 0.5, h - 0.8));
}

// Digits 1 to 3 in a 3 x 5 grid, one row of bits per line.
const int kDigits[3][5] = {{2, 6, 2, 2, 7}, {6, 1, 2, 4, 7}, {6, 1, 6, 1, 6}};

void SlotMark(QPainter& p, int digit, const QColor& colour) {
  p.setPen(QPen(colour.darker(150), 0.8));
  p.setBrush(colour);
  p.drawEllipse(QPointF(8, 8), 7.2, 7.2);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  for (int row = 0; row < 5; ++row) {
    for (int col = 0; col < 3; ++col) {
      // A row's bits are tested from 4 down to 1, so the value 4 is the left column. Each set bit
      // paints a 2-unit square, so the 3 x 5 grid spans x 5 to 11 and y 3 to 13 inside the disc.
      // `digit` must be 1 to 3.
      if (kDigits[digit - 1][row] & (4 >> col)) p.drawRect(QRectF(5 + col * 2, 3 + row * 2, 2, 2));
    }
  }
}

void CheckMark(QPainter& p) {
  QPainterPath tick;
  tick.moveTo(2, 8.5);
  tick.lineTo(6, 12.5);
  tick.lineTo(14, 3.5);
  // The same path is stroked twice, first wide and dark, then narrow and light, which gives the
  // tick a dark outline.
  p.setPen(QPen(QColor(0x10, 0x70, 0x20), 3.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(tick);
  p.setPen(QPen(QColor(0x40, 0xC0, 0x50), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(tick);
}

void CloseMark(QPainter& p) {
  p.setPen(QPen(QColor(0x90, 0x10, 0x10), 0.8));
  p.setBrush(QColor(0xE0, 0x40, 0x30));
  p.drawEllipse(QPointF(8, 8), 7, 7);
  p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(5, 5), QPointF(11, 11));
  p.drawLine(QPointF(11, 5), QPointF(5, 11));
}

void Arrow(QPainter& p, qreal angle, const QColor& colour) {
  // Turning about the centre of the 16-unit square points the arrow, drawn towards +x, to the
  // right at 0, left at 180, up at -90 and down at 90, since y grows downwards.
  p.translate(8, 8);
  p.rotate(angle);
  QPainterPath arrow;
  arrow.moveTo(-6, -2);
  arrow.lineTo(1, -2);
  arrow.lineTo(1, -5.5);
  arrow.lineTo(6.5, 0);
  arrow.lineTo(1, 5.5);
  arrow.lineTo(1, 2);
  arrow.lineTo(-6, 2);
  arrow.closeSubpath();
  p.setPen(QPen(colour.darker(150), 0.8));
  p.setBrush(colour);
  p.drawPath(arrow);
}

// The message picture: an open folder with a stop sign before it.
void MessagePicture(QPainter& p) {
  p.save();
  // The 16-unit folder is scaled to 80 % of the 94 x 82 picture. The save and restore around it
  // let the sign after it be drawn in pixels.
  p.scale(94.0 / 16 * 0.8, 82.0 / 16 * 0.8);
  Folder(p);
  p.restore();
  // A radius of 25 around (64, 52) keeps the sign within x 39 to 89 and y 27 to 77 of the picture.
  const QPointF centre(64, 52);
  QRadialGradient red(centre - QPointF(8, 8), 34);
  red.setColorAt(0, QColor(0xFF, 0x70, 0x60));
  red.setColorAt(1, QColor(0xC0, 0x18, 0x10));
  p.setPen(QPen(Qt::white, 3));
  p.setBrush(red);
  p.drawEllipse(centre, 25, 25);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(centre.x() - 15, centre.y() - 4.5, 30, 9), 2, 2);
}

void CaptionBackground(QPainter& p) {
  QLinearGradient fill(0, 0, 0, 29);
  fill.setColorAt(0, QColor(0xF4, 0xF7, 0xFE));
  fill.setColorAt(0.45, QColor(0xDC, 0xE5, 0xF9));
  fill.setColorAt(1, QColor(0xB4, 0xC6, 0xEE));
  p.fillRect(QRectF(0, 0, 172, 29), fill);
  p.setPen(QColor(0x8C, 0xA4, 0xDC));
  // At y 28.5 the 1-pixel line fills exactly the last of the 29 rows.
  p.drawLine(QPointF(0, 28.5), QPointF(172, 28.5));
}

void SeparatorLine(QPainter& p) {
  QLinearGradient fill(0, 0, 140, 0);
  fill.setColorAt(0, QColor(0x50, 0x78, 0xD0));
  fill.setColorAt(1, QColor(0xD6, 0xDF, 0xF7));
  p.fillRect(QRectF(0, 0, 140, 1), fill);
}

// The watermark source: a soft folder with a ring on white, the backdrop in the corners.
void WatermarkSource(QPainter& p) {
  p.fillRect(QRectF(0, 0, 148, 134), Qt::white);
  p.save();
  // Translated by 14 and scaled by 7.5, the folder spans 120 pixels, from 14 to 134. Its opacity
  // of 0.14 lets the white show through.
  p.translate(14, 14);
  p.scale(7.5, 7.5);
  p.setOpacity(0.14);
  Folder(p);
  p.restore();
  p.setOpacity(0.18);
  p.setPen(QPen(QColor(0x30, 0x60, 0xC0), 9));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(86, 74), 26, 26);
  p.drawLine(QPointF(102, 92), QPointF(118, 110));
}

// The 16 standard VGA colours, the palette of the site icon.
const QRgb kVga[16] = {0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080,
                       0xFF008080, 0xFFC0C0C0, 0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00,
                       0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF};

// Uses the squared distance in RGB and ignores alpha; the strict comparison keeps the lower index
// on a tie.
int Nearest(QRgb colour) {
  int best = 0, bestDistance = INT_MAX;
  for (int i = 0; i < 16; ++i) {
    const int dr = qRed(colour) - qRed(kVga[i]), dg = qGreen(colour) - qGreen(kVga[i]),
              db = qBlue(colour) - qBlue(kVga[i]);
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) best = i, bestDistance = distance;
  }
  return best;
}

// The site icon in 16 colours: a yellow folder with a blue globe ring.
QImage SiteIconArt() {
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  // No antialiasing hint is set here, so QPainter draws hard edges and the mapping below has few
  // blended colours to fold.
  QPainter p(&image);
  p.setPen(QColor(kVga[3]));
  p.setBrush(QColor(kVga[11]));
  p.drawRect(0, 4, 15, 10);
  p.fillRect(0, 2, 6, 2, QColor(kVga[3]));
  p.setPen(QPen(QColor(kVga[12]), 2));
  p.setBrush(QColor(kVga[15]));
  p.drawEllipse(6, 6, 8, 8);
  p.setPen(QPen(QColor(kVga[4]), 1));
  p.drawLine(12, 12, 15, 15);
  p.end();
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const QRgb c = image.pixel(x, y);
      // Pixels below half alpha become a fully transparent 0, and the rest take the nearest of the
      // 16 colours, so IcoFile can index every pixel.
      image.setPixel(x, y, qAlpha(c) < 128 ? 0 : kVga[Nearest(c)]);
    }
  }
  return image;
}

void PutLe(QByteArray& out, quint32 value, int bytes) {
  // Writes little-endian: the lowest byte first, `bytes` of them.
  for (int i = 0; i < bytes; ++i) out.append(char((value >> (8 * i)) & 0xFF));
}

// A Windows icon file with one 16 x 16 image of 4 bits per pixel and its transparency mask.
QByteArray IcoFile(const QImage& art) {
  QByteArray pixels, mask;
  // Rows go from bottom to top as in a bitmap. Two pixels share a byte, with the left one in the
  // high nibble, so a 16-pixel row is 8 bytes.
  for (int y = 15; y >= 0; --y) {
    for (int x = 0; x < 16; x += 2) {
      pixels.append(char(Nearest(art.pixel(x, y)) << 4 | Nearest(art.pixel(x + 1, y))));
    }
    quint32 row = 0;
    for (int x = 0; x < 16; ++x) {
      // Pixel x sets bit 31 - x, and the four bytes are written most significant first. Each mask
      // row is therefore 2 bytes of bits padded to 4, and a set bit marks a fully transparent
      // pixel.
      if (qAlpha(art.pixel(x, y)) == 0) row |= 0x80000000u >> x;
    }
    for (int i = 0; i < 4; ++i) mask.append(char((row >> (24 - 8 * i)) & 0xFF));
  }
  QByteArray image;
  // The bitmap header fields come in this order: its own size 40, width 16, the height, 1 plane, 4
  // bits per pixel, no compression, then the data size of 128 colour bytes plus 64 mask bytes,
  // 192.
  PutLe(image, 40, 4);
  PutLe(image, 16, 4);
  PutLe(image, 32, 4);  // colour and mask rows together
  PutLe(image, 1, 2);
  PutLe(image, 4, 2);
  PutLe(image, 0, 4);
  PutLe(image, pixels.size() + mask.size(), 4);
  PutLe(image, 0, 16);
  // QRgb holds 0xAARRGGBB. With alpha masked off and the low byte written first, each entry comes
  // out as blue, green, red, 0, the order of a bitmap palette.
  for (QRgb colour : kVga) PutLe(image, colour & 0xFFFFFF, 4);
  image += pixels + mask;
  QByteArray file;
  PutLe(file, 0, 2);
  PutLe(file, 1, 2);
  PutLe(file, 1, 2);
  // The directory entry gives 16 by 16 pixels, 16 colours and a reserved zero.
  file.append(char(16)).append(char(16)).append(char(16)).append(char(0));
  PutLe(file, 1, 2);
  PutLe(file, 4, 2);
  PutLe(file, image.size(), 4);
  // The image starts at 22, after the 6-byte file header and the one 16-byte entry. Its size is 40
  // + 64 + 192 = 296.
  PutLe(file, 22, 4);
  return file + image;
}

void AddPng(const QString& name, const QImage& image) { pictures[name] = Encode(image, "PNG"); }

void MakeAll() {
  // At scale 1 the page pictures are drawn in pixel coordinates.
  const auto page = [](int w, int h, const Draw& d) { return Paint(w, h, 1, d); };
  AddPng("img0", OnBackdrop(page(172, 29, CaptionBackground), Qt::white));
  const QImage site = SiteIconArt();
  // img1 is kept twice: as an icon file, and as a PNG under img1png.
  pictures["img1"] = IcoFile(site);
  AddPng("img1png", site);
  AddPng("img2", OnBackdrop(page(140, 1, SeparatorLine), Qt::white));
  AddPng("img3", WithRedKey(page(13, 22, [](QPainter& p) { Hourglass(p, 13, 22); })));
  AddPng("img4", WithRedKey(page(9, 14, [](QPainter& p) { Hourglass(p, 9, 14); })));
  const QColor slotColours[3] = {QColor(0x30, 0x70, 0xD0), QColor(0x20, 0x98, 0x50),
                           QColor(0xE0, 0x80, 0x20)};
  for (int i = 0; i < 3; ++i) {
    // The lambda captures i by reference, which holds because Paint runs it before the loop moves
    // on. img5 to img7 get the digits 1 to 3.
    AddPng(QString("img%1").arg(5 + i),
           page(16, 16, [&](QPainter& p) { SlotMark(p, i + 1, slotColours[i]); }));
  }
  AddPng("img8", page(16, 16, [](QPainter& p) { Arrow(p, 0, QColor(0x30, 0x90, 0xE0)); }));
  AddPng("img9", page(16, 16, CheckMark));
  AddPng("img10", page(16, 16, [](QPainter& p) { Arrow(p, 180, QColor(0x30, 0x90, 0xE0)); }));
  AddPng("img11", page(94, 82, MessagePicture));
  AddPng("img12", page(16, 16, [](QPainter& p) { Arrow(p, -90, QColor(0x40, 0xB0, 0x50)); }));
  AddPng("img13", page(16, 16, [](QPainter& p) { Arrow(p, 90, QColor(0x40, 0xB0, 0x50)); }));
  AddPng("img14", page(16, 16, Folder));
  AddPng("img15", page(16, 16, InfoSign));
  AddPng("img16", page(16, 16, CloseMark));
  // JPEG has no alpha, so the watermark is flattened on white first; the quality is 90.
  pictures["wm"] = Encode(OnBackdrop(page(148, 134, WatermarkSource), Qt::white), "JPEG", 90);
  for (const auto& [number, draw] : kIdentityPictures) {
    AddPng(QString("list%1").arg(number), OnBackdrop(page(16, 16, draw), kListBackdrop));
  }
  AddPng("tool7", OnBackdrop(page(16, 16, InfoSign), kListBackdrop));
  for (int size : {16, 32}) {
    for (std::size_t i = 0; i < kFileIcons.size(); ++i) {
      // Each icon is drawn at scale size / 16, which is 1 for 16 pixels and 2 for 32. The names
      // run from icon16-0 onwards, the number being the icon's place in kFileIcons.
      AddPng(QString("icon%1-%2").arg(size).arg(i), Paint(size, size, size / 16.0, kFileIcons[i]));
    }
  }
}

QString Extension(const QString& name) {
  // Matches the encodings chosen in MakeAll: img1 is the icon file and wm the JPEG, while img1png
  // and all other pictures are PNG.
  if (name == "img1") return ".ico";
  if (name == "wm") return ".jpg";
  return ".png";
}

QByteArray Source() {
  QByteArray out =
      "// Generated by server/resources/make-pictures.sh from generator/MakePictures.cpp; do not "
      "edit.\n\n#include \"resources/BuiltInPictures.h\"\n\n#include <array>\n\nnamespace "
      "quelvane {\nnamespace {\n\nstruct Picture {\n  std::string_view Name;\n  "
      "std::string_view Bytes;\n};\n\n";
  for (const auto& [name, bytes] : pictures) {
    // A dash cannot appear in a C++ name, so "icon16-3" becomes k_icon16_3. The bytes are written
    // 16 values per line.
    out += "constexpr char k_" + name.toLatin1().replace('-', '_') + "[] = {";
    for (int i = 0; i < bytes.size(); ++i) {
      out += (i % 16 == 0 ? "\n    " : " ") + QByteArray::number(int(bytes[i])) + ",";
    }
    out += "\n};\n";
  }
  out += "\nconstexpr std::array<Picture, " + QByteArray::number(int(pictures.size())) +
         "> kPictures = {{\n";
  for (const auto& [name, bytes] : pictures) {
    const QByteArray symbol = "k_" + name.toLatin1().replace('-', '_');
    // sizeof of the array gives the byte count, since the initializer lists only the picture's
    // bytes and no terminator.
    out += "    {\"" + name.toLatin1() + "\", {" + symbol + ", sizeof " + symbol + "}},\n";
  }
  // The generated lookup scans kPictures in order and returns an empty view for an unknown name.
  out +=
      "}};\n\n}  // namespace\n\nstd::string_view BuiltInPicture(std::string_view name) {\n  for "
      "(const Picture& picture : kPictures) {\n    if (picture.Name == name) return "
      "picture.Bytes;\n  }\n  return {};\n}\n\n}  // namespace quelvane\n";
  return out;
}

bool WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  // Returns true only when the file opens and every byte is written.
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

int main(int argc, char** argv) {
  // QGuiApplication takes Qt's own options out of argv and lowers argc, so the check below counts
  // only the program name and the two paths.
  QGuiApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: MakePictures PICTURE_FOLDER SOURCE_FILE\n");
    return 2;
  }
  MakeAll();
  QDir().mkpath(argv[1]);
  for (const auto& [name, bytes] : pictures) {
    // Stops at the first picture that cannot be written. The source file is written last, so it is
    // produced only once every picture file has been written.
    if (!WriteBytes(QString(argv[1]) + "/" + name + Extension(name), bytes)) return 1;
  }
  return WriteBytes(argv[2], Source()) ? 0 : 1;
}
