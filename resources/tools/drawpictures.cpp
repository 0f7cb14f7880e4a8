// Draws the program's own pictures: toolbar icons (16 and 32 px), the
// program icon (PNG sizes) and the splash picture. Run from resources/:
//   g++ -std=c++20 -fPIC tools/drawpictures.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/draw
//   QT_QPA_PLATFORM=offscreen /tmp/draw .
// The results are committed; the build only copies them.
#include <QGuiApplication>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <functional>
#include <map>

namespace {

// Most helpers and icons take their colours from these six, so changing one changes every picture
// that uses it. The few other colours are written inline.
const QColor kInk(30, 40, 60);
const QColor kPaper(250, 250, 245);
const QColor kBlue(50, 110, 200);
const QColor kGreen(40, 150, 70);
const QColor kRed(200, 50, 40);
const QColor kYellow(240, 190, 40);

using Draw = std::function<void(QPainter&)>;

// Draws a sheet with its top-right corner cut off. The outline runs along the top to 6 units short
// of the right edge, slants down to 6 units below the top, then goes down, across and back. With
// the default rectangle (7,3,18,26), the cut runs from (19,3) to (25,9) and the sheet ends at y
// 29. The pen and brush stay set for the caller.
void Page(QPainter& p, QRectF r = QRectF(7, 3, 18, 26)) {
  p.setPen(QPen(kInk, 1.6));
  p.setBrush(kPaper);
  QPainterPath path;
  path.moveTo(r.left(), r.top());
  path.lineTo(r.right() - 6, r.top());
  path.lineTo(r.right(), r.top() + 6);
  path.lineTo(r.right(), r.bottom());
  path.lineTo(r.left(), r.bottom());
  path.closeSubpath();
  p.drawPath(path);
}

// Draws a landscape scaled to r: a framed sky, a green hill with its peak 40% across and 40% down,
// and a sun 75% across and 30% down with a radius of 12% of the width. For r = (9,9,14,14), the
// peak is at (14.6,14.6) and the sun sits at (19.5,13.2) with radius 1.68.
void Picture(QPainter& p, QRectF r) {
  p.setPen(QPen(kInk, 1.6));
  p.setBrush(QColor(170, 210, 245));
  p.drawRect(r);
  // The pen stays off after this returns, so callers must set their own pen before stroking.
  p.setPen(Qt::NoPen);
  p.setBrush(kGreen);
  QPolygonF hill{{r.left() + 1, r.bottom()}, {r.left() + r.width() * 0.4, r.top() + r.height() * 0.4},
                 {r.right() - 1, r.bottom()}};
  p.drawPolygon(hill);
  p.setBrush(kYellow);
  p.drawEllipse(QPointF(r.right() - r.width() * 0.25, r.top() + r.height() * 0.3), r.width() * 0.12,
                r.width() * 0.12);
}

// Draws a line with a two-barbed head at `to`. The barbs start from a line that points back from
// `to` toward `from`. setLength and setAngle keep that start point, so turning it 35° each way
// opens the barbs behind the tip in any direction. For (12,4)→(3,4), the back line points along +x
// and both barbs are 7 long.
void Arrow(QPainter& p, QPointF from, QPointF to, QColor c = kBlue, double w = 3) {
  p.setPen(QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawLine(from, to);
  QLineF line(to, from);
  QLineF a = line, b = line;
  a.setLength(7);
  b.setLength(7);
  a.setAngle(line.angle() + 35);
  b.setAngle(line.angle() - 35);
  p.drawLine(a);
  p.drawLine(b);
}

// Draws an arc on the circle of radius 10 around (16,16), starting at the top, and a filled head
// at its end.
void CurvedArrow(QPainter& p, bool clockwise, double span = 270) {
  p.setPen(QPen(kBlue, 3, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  const QRectF r(6, 6, 20, 20);
  const double start = clockwise ? 90 : 90;
  // drawArc takes its angles in sixteenths of a degree, and a negative span runs clockwise.
  p.drawArc(r, int(start * 16), int((clockwise ? -span : span) * 16));
  // Head at the end of the arc.
  const double end = (start + (clockwise ? -span : span)) * M_PI / 180.0;
  // Qt angles turn counterclockwise while y grows downward, so the sine is subtracted to put the
  // tip on the circle.
  QPointF tip(16 + 10 * std::cos(end), 16 - 10 * std::sin(end));
  // A quarter turn back for clockwise, or forward otherwise, gives the direction of travel at the
  // tip. For clockwise with span 270, the end is −180°, the tip is (6,16) and dir is (0,−1), so
  // the head points up. The head's point lies 5 ahead of the tip, and its 10-wide base lies 2
  // behind.
  const double tangent = end + (clockwise ? -M_PI / 2 : M_PI / 2);
  QPointF dir(std::cos(tangent), -std::sin(tangent));
  QPointF normal(-dir.y(), dir.x());
  p.setPen(Qt::NoPen);
  p.setBrush(kBlue);
  p.drawPolygon(QPolygonF{tip + dir * 5, tip - dir * 2 + normal * 5, tip - dir * 2 - normal * 5});
}

// Draws a lens of radius 9 at (13,13) with a handle from (20,20) and a flat bar across it. Only
// the sign "+" adds the upright bar; any other string gives a minus.
void Magnifier(QPainter& p, const QString& sign) {
  p.setPen(QPen(kInk, 2.4));
  p.setBrush(QColor(220, 235, 250));
  p.drawEllipse(QPointF(13, 13), 9, 9);
  p.setPen(QPen(kInk, 4.5, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(20, 20), QPointF(28, 28));
  p.setPen(QPen(kBlue, 2.6));
  p.drawLine(QPointF(8.5, 13), QPointF(17.5, 13));
  if (sign == "+") p.drawLine(QPointF(13, 8.5), QPointF(13, 17.5));
}

// Puts a small picture in the middle. A pair of red arrows pointing outward goes above it for
// horizontal and to its left for vertical; both flags together make the best-fit icon.
void Fit(QPainter& p, bool horizontal, bool vertical) {
  Picture(p, QRectF(9, 9, 14, 14));
  if (horizontal) {
    Arrow(p, QPointF(12, 4), QPointF(3, 4), kRed, 2);
    Arrow(p, QPointF(20, 4), QPointF(29, 4), kRed, 2);
  }
  if (vertical) {
    Arrow(p, QPointF(4, 12), QPointF(4, 3), kRed, 2);
    Arrow(p, QPointF(4, 20), QPointF(4, 29), kRed, 2);
  }
}

// Centres text in r using a pixel size, so the painter's transform scales it like the shapes
// around it. The font and pen stay set afterwards.
void Text(QPainter& p, QRectF r, const QString& text, QColor c, int pixelSize, bool bold = true) {
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(pixelSize);
  f.setBold(bold);
  p.setFont(f);
  p.setPen(c);
  p.drawText(r, Qt::AlignCenter, text);
}

// Fills a triangle 10 wide, between y 6 and 26, starting at x. With left, its point is at x;
// otherwise it is at x+10. Two triangles 7 apart overlap into a double head, as in first and last.
void Triangle(QPainter& p, bool left, double x) {
  p.setPen(Qt::NoPen);
  p.setBrush(kBlue);
  if (left) p.drawPolygon(QPolygonF{{x + 10, 6}, {x + 10, 26}, {x, 16}});
  else p.drawPolygon(QPolygonF{{x, 6}, {x, 26}, {x + 10, 16}});
}

// Fills a 3.5-wide bar over the same y range as Triangle, so the two line up.
void Bar(QPainter& p, double x) {
  p.setPen(Qt::NoPen);
  p.setBrush(kInk);
  p.drawRect(QRectF(x, 6, 3.5, 20));
}

// Draws a rectangle with a flap that runs from the top corners to 2 units below its centre.
void Envelope(QPainter& p, QRectF r) {
  p.setPen(QPen(kInk, 1.6));
  p.setBrush(QColor(255, 245, 210));
  p.drawRect(r);
  p.drawPolyline(QPolygonF{r.topLeft(), QPointF(r.center().x(), r.center().y() + 2), r.topRight()});
}

// Every position, size and pen width is a fraction of r, so the same drawing serves the 28-unit
// program icon and the 150-pixel machine on the splash picture. The paper is drawn first and
// reaches 45% down. The body starts at 38% and covers the paper's lower part, so the paper seems
// to come out of the body.
void FaxMachine(QPainter& p, QRectF r) {
  // Paper coming out of the top, body with keys.
  p.setPen(QPen(kInk, r.width() / 20));
  p.setBrush(kPaper);
  p.drawRect(QRectF(r.left() + r.width() * 0.25, r.top(), r.width() * 0.5, r.height() * 0.45));
  p.setPen(QPen(QColor(120, 120, 120), r.width() / 40));
  // Three grey lines at 9%, 18% and 27% of the height stand for writing on the paper.
  for (int i = 1; i <= 3; ++i) {
    const double y = r.top() + r.height() * 0.09 * i;
    p.drawLine(QPointF(r.left() + r.width() * 0.32, y), QPointF(r.left() + r.width() * 0.68, y));
  }
  p.setPen(QPen(kInk, r.width() / 20));
  p.setBrush(kBlue);
  p.drawRoundedRect(QRectF(r.left(), r.top() + r.height() * 0.38, r.width(), r.height() * 0.62), r.width() * 0.08,
                    r.width() * 0.08);
  p.setBrush(kPaper);
  p.setPen(Qt::NoPen);
  // Draws two rows of three keys starting 45% across, each step moving 17% across and 18% down.
  // The green panel on the left is drawn afterwards, over the body.
  for (int row = 0; row < 2; ++row)
    for (int col = 0; col < 3; ++col)
      p.drawRect(QRectF(r.left() + r.width() * (0.45 + col * 0.17), r.top() + r.height() * (0.55 + row * 0.18),
                        r.width() * 0.11, r.height() * 0.1));
  p.setBrush(QColor(200, 230, 200));
  p.drawRect(QRectF(r.left() + r.width() * 0.08, r.top() + r.height() * 0.55, r.width() * 0.28, r.height() * 0.28));
}

// Maps each icon name to a drawing on a 32-unit grid, which Render then scales. The name becomes
// the stem of the saved file, so renaming a key renames the file. The map keeps the names sorted,
// and assigning an existing key again replaces its drawing.
std::map<QString, Draw> Icons() {
  std::map<QString, Draw> icons;
  // Draws a page with a yellow cross centred at (26,24) over its lower right corner.
  icons["new"] = [](QPainter& p) {
    Page(p);
    p.setPen(QPen(kYellow.darker(120), 2.5));
    p.drawLine(QPointF(22, 20), QPointF(30, 28));
    p.drawLine(QPointF(30, 20), QPointF(22, 28));
  };
  // Draws the back of a folder, then a lighter front flap slanted right; the drawing order puts
  // the flap on top.
  icons["open"] = [](QPainter& p) {
    p.setPen(QPen(kInk, 1.6));
    p.setBrush(kYellow);
    p.drawRect(QRectF(3, 9, 24, 18));
    p.setBrush(kYellow.lighter(130));
    p.drawPolygon(QPolygonF{{3, 27}, {9, 15}, {30, 15}, {27, 27}});
  };
  icons["save"] = [](QPainter& p) {
    p.setPen(QPen(kInk, 1.6));
    p.setBrush(kBlue);
    p.drawRoundedRect(QRectF(4, 4, 24, 24), 2, 2);
    p.setBrush(kPaper);
    p.drawRect(QRectF(9, 4, 14, 9));
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(QRectF(8, 18, 16, 10));
  };
  // Draws a smaller disk with a red stroke slanting across its lower right.
  icons["saveas"] = [](QPainter& p) {
    p.setPen(QPen(kInk, 1.6));
    p.setBrush(kBlue);
    p.drawRoundedRect(QRectF(3, 6, 21, 22), 2, 2);
    p.setBrush(kPaper);
    p.drawRect(QRectF(7, 6, 13, 8));
    p.setPen(QPen(kRed, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(18, 24), QPointF(29, 4));
  };
  icons["print"] = [](QPainter& p) {
    p.setPen(QPen(kInk, 1.6));
    p.setBrush(kPaper);
    p.drawRect(QRectF(9, 3, 14, 10));
    p.setBrush(QColor(160, 160, 170));
    p.drawRoundedRect(QRectF(3, 12, 26, 12), 2, 2);
    p.setBrush(kPaper);
    p.drawRect(QRectF(9, 20, 14, 9));
    p.setBrush(kGreen);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(25, 16), 1.6, 1.6);
  };
  icons["scan"] = [](QPainter& p) {
    p.setPen(QPen(kInk, 1.6));
    p.setBrush(QColor(180, 180, 190));
    p.drawRoundedRect(QRectF(2, 14, 28, 12), 2, 2);
    p.setBrush(kPaper);
    p.drawPolygon(QPolygonF{{5, 14}, {9, 4}, {27, 4}, {27, 14}});
    p.setPen(QPen(kGreen, 2.4));
    p.drawLine(QPointF(5, 19), QPointF(27, 19));
  };
  icons["fitbest"] = [](QPainter& p) { Fit(p, true, true); };
  icons["fitwidth"] = [](QPainter& p) { Fit(p, true, false); };
  icons["fitheight"] = [](QPainter& p) { Fit(p, false, true); };
  // The square at the grid's edge stands for the window, and the picture sits 4 units inside it.
  icons["fitwindow"] = [](QPainter& p) {
    p.setPen(QPen(kInk, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(2, 2, 28, 28));
    Picture(p, QRectF(6, 6, 20, 20));
  };
  icons["fitrelease"] = [](QPainter& p) {
    Picture(p, QRectF(4, 8, 24, 18));
    // The label takes the top 10 units, above the picture.
    Text(p, QRectF(0, 0, 32, 10), "1:1", kRed, 10);
  };
  icons["rotright"] = [](QPainter& p) { CurvedArrow(p, true); };
  icons["rotleft"] = [](QPainter& p) { CurvedArrow(p, false); };
  icons["rot180"] = [](QPainter& p) {
    // With span 180 clockwise, the arc ends at the bottom, (16,26), and the head there points
    // left. The label sits inside the half circle.
    CurvedArrow(p, true, 180);
    Text(p, QRectF(8, 10, 16, 14), "180", kInk, 7);
  };
  // Draws a dashed axis with a solid triangle on one side and its lighter mirror image on the
  // other. flipv uses the same shapes turned a quarter.
  icons["fliph"] = [](QPainter& p) {
    p.setPen(QPen(kInk, 1.2, Qt::DashLine));
    p.drawLine(QPointF(16, 2), QPointF(16, 30));
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawPolygon(QPolygonF{{13, 6}, {13, 26}, {2, 26}});
    p.setBrush(kBlue.lighter(160));
    p.drawPolygon(QPolygonF{{19, 6}, {19, 26}, {30, 26}});
  };
  icons["flipv"] = [](QPainter& p) {
    p.setPen(QPen(kInk, 1.2, Qt::DashLine));
    p.drawLine(QPointF(2, 16), QPointF(30, 16));
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawPolygon(QPolygonF{{6, 13}, {26, 13}, {26, 2}});
    p.setBrush(kBlue.lighter(160));
    p.drawPolygon(QPolygonF{{6, 19}, {26, 19}, {26, 30}});
  };
  // Draws two L-shaped corner marks crossing each other, with a dashed selection inside them.
  icons["crop"] = [](QPainter& p) {
    p.setPen(QPen(kInk, 3));
    p.drawPolyline(QPolygonF{{8, 2}, {8, 24}, {30, 24}});
    p.drawPolyline(QPolygonF{{2, 8}, {24, 8}, {24, 30}});
    p.setPen(QPen(kRed, 1.2, Qt::DashLine));
    p.drawRect(QRectF(11, 11, 10, 10));
  };
  icons["zoomin"] = [](QPainter& p) { Magnifier(p, "+"); };
  icons["zoomout"] = [](QPainter& p) { Magnifier(p, "-"); };
  icons["palette"] = [](QPainter& p) {
    p.setPen(QPen(kInk, 1.6));
    p.setBrush(QColor(225, 190, 140));
    p.drawEllipse(QRectF(2, 4, 28, 24));
    // The colours and positions pair up by index, and the loop covers all four of each.
    const QColor dots[] = {kRed, kGreen, kBlue, kYellow};
    const QPointF at[] = {{9, 11}, {16, 9}, {23, 12}, {23, 20}};
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 4; ++i) {
      p.setBrush(dots[i]);
      p.drawEllipse(at[i], 3, 3);
    }
    p.setBrush(kPaper);
    // The paper-coloured circle is the thumb hole.
    p.drawEllipse(QPointF(11, 20), 3, 3);
  };
  icons["operations"] = [](QPainter& p) {
    Picture(p, QRectF(3, 3, 20, 16));
    p.setPen(QPen(kInk, 1.4));
    p.setBrush(QColor(190, 190, 200));
    p.drawRect(QRectF(12, 16, 18, 14));
    p.setPen(QPen(kInk, 1.4));
    for (int i = 0; i < 3; ++i) p.drawLine(QPointF(15, 20 + i * 3.5), QPointF(27, 20 + i * 3.5));
  };
  // Shared by help and imagehelp; the two differ only in the circle's colour.
  auto help = [](QPainter& p, QColor c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(3, 3, 26, 26));
    Text(p, QRectF(3, 3, 26, 26), "?", Qt::white, 20);
  };
  icons["help"] = [help](QPainter& p) { help(p, kBlue); };
  icons["imagehelp"] = [help](QPainter& p) {
    Picture(p, QRectF(2, 10, 18, 16));
    // save and restore keep the translation and scale to this badge. At 62%, the circle
    // (3,3)–(29,29) lands at about (13.9,1.9)–(30,18), in the top right corner beside the picture.
    p.save();
    p.translate(12, 0);
    p.scale(0.62, 0.62);
    help(p, kGreen);
    p.restore();
  };
  // The bar runs from x 6 to 9.5. The triangles at 11 and 18 overlap into a double head pointing
  // left, and last mirrors this.
  icons["first"] = [](QPainter& p) {
    Bar(p, 6);
    Triangle(p, true, 11);
    Triangle(p, true, 18);
  };
  icons["previous"] = [](QPainter& p) { Triangle(p, true, 11); };
  icons["next"] = [](QPainter& p) { Triangle(p, false, 11); };
  icons["last"] = [](QPainter& p) {
    Triangle(p, false, 3);
    Triangle(p, false, 10);
    Bar(p, 22);
  };
  icons["add"] = [](QPainter& p) {
    Page(p, QRectF(4, 3, 18, 24));
    p.setPen(QPen(kGreen, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(24, 17), QPointF(24, 29));
    p.drawLine(QPointF(18, 23), QPointF(30, 23));
  };
  icons["delete"] = [](QPainter& p) {
    Page(p, QRectF(4, 3, 18, 24));
    p.setPen(QPen(kRed, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(18, 17), QPointF(29, 28));
    p.drawLine(QPointF(29, 17), QPointF(18, 28));
  };
  // The pages of a fax: two sheets, one behind the other, with what is done
  // to them.
  auto sheets = [](QPainter& p) {
    // The back sheet is drawn first, so the front sheet overlaps it.
    Page(p, QRectF(9, 2, 15, 20));
    Page(p, QRectF(4, 7, 15, 20));
  };
  icons["addpages"] = [sheets](QPainter& p) {
    sheets(p);
    p.setPen(QPen(kGreen, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(24, 17), QPointF(24, 29));
    p.drawLine(QPointF(18, 23), QPointF(30, 23));
  };
  icons["scanpage"] = [](QPainter& p) {
    p.setPen(QPen(kInk, 1.6));
    p.setBrush(QColor(180, 180, 190));
    p.drawRoundedRect(QRectF(2, 18, 22, 10), 2, 2);
    // The page's bottom edge, at y 18, rests on the scanner's top.
    Page(p, QRectF(6, 2, 14, 16));
    p.setPen(QPen(kGreen, 2.4));
    p.drawLine(QPointF(4, 23), QPointF(22, 23));
    p.setPen(QPen(kGreen, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(26, 4), QPointF(26, 14));
    p.drawLine(QPointF(21, 9), QPointF(31, 9));
  };
  icons["removepage"] = [sheets](QPainter& p) {
    sheets(p);
    p.setPen(QPen(kRed, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(19, 18), QPointF(29, 28));
    p.drawLine(QPointF(29, 18), QPointF(19, 28));
  };
  // Puts the page low with the arrow pointing up; pagedown puts the page high with the arrow
  // pointing down.
  icons["pageup"] = [](QPainter& p) {
    Page(p, QRectF(3, 8, 15, 21));
    Arrow(p, QPointF(25, 28), QPointF(25, 4), kBlue, 3);
  };
  icons["pagedown"] = [](QPainter& p) {
    Page(p, QRectF(3, 3, 15, 21));
    Arrow(p, QPointF(25, 4), QPointF(25, 28), kBlue, 3);
  };
  icons["setupmail"] = [](QPainter& p) {
    Envelope(p, QRectF(2, 6, 24, 16));
    p.setPen(QPen(kInk, 1.4));
    p.setBrush(QColor(150, 150, 160));
    // Draws a grey disc with a hole over the envelope's lower right corner.
    p.drawEllipse(QPointF(24, 24), 6, 6);
    p.setBrush(kPaper);
    p.drawEllipse(QPointF(24, 24), 2.2, 2.2);
  };
  return icons;
}

// Renders a drawing into a square, transparent ARGB image. The scale size/32 maps the 32-unit grid
// onto the image, so size 16 halves every coordinate and pen width.
QImage Render(const Draw& draw, int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 32.0, size / 32.0);
  draw(p);
  return image;
}

// Draws the opaque 520×317 splash picture: a grey ground, a dark frame, white lines along the top
// and left edges, the fax machine with an envelope over its lower right, and a column of text that
// starts at x 230 and is 270 wide.
QImage Splash() {
  QImage image(520, 317, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(image.rect(), QColor(192, 192, 192));
  p.setPen(QPen(QColor(128, 128, 128), 2));
  p.drawRect(image.rect().adjusted(1, 1, -2, -2));
  p.setPen(QPen(Qt::white, 2));
  p.drawLine(2, 2, 517, 2);
  p.drawLine(2, 2, 2, 314);
  FaxMachine(p, QRectF(40, 70, 150, 150));
  Envelope(p, QRectF(150, 180, 70, 46));
  Text(p, QRectF(230, 60, 270, 70), "TelVora!", QColor(0, 0, 128), 54);
  Text(p, QRectF(230, 130, 270, 30), "Fax by e-mail", kInk, 20, false);
  Text(p, QRectF(230, 200, 270, 22), "Quillbrook Systems Inc.", kInk, 15);
  Text(p, QRectF(230, 224, 270, 20), "Version 1.0", kInk, 13, false);
  // A small palette, as a splash picture has.
  return image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither).convertToFormat(QImage::Format_RGB32);
}

}  // namespace

// Writes into the folder given as the first argument, or into the current folder. mkpath creates
// the icons and pictures folders and also succeeds when they already exist.
int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  QDir().mkpath(out + "/icons");
  QDir().mkpath(out + "/pictures");
  for (const auto& [name, draw] : Icons())
    for (int size : {16, 32}) Render(draw, size).save(QStringLiteral("%1/icons/%2-%3.png").arg(out, name).arg(size));
  // The program icon is the fax machine with a 2-unit margin on the grid, saved at six sizes as
  // telvora-<size>.png.
  const Draw programIcon = [](QPainter& p) { FaxMachine(p, QRectF(2, 2, 28, 28)); };
  for (int size : {16, 32, 48, 64, 128, 256})
    Render(programIcon, size).save(QStringLiteral("%1/icons/telvora-%2.png").arg(out).arg(size));
  Splash().save(out + "/pictures/splash.png");
  return 0;
}
