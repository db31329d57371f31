/*
 * Draws small line pictures for symbol names and returns them as 32 by 32 pixmaps. A name is
 * looked up in the table of drawings(); an unknown one gives a null pixmap, which symbolIcon()
 * takes as the sign to look elsewhere. For a known name a transparent pixmap and a painter are set
 * up, wrapped with the ink colour in a Canvas, and handed to the drawing function found in the
 * table. The drawing functions share nothing but that painter and leave its pen and brush changed,
 * so each sets the pen it needs before it strokes.
 */
#include "Orvane/views/buildscreen/SymbolPictures.hpp"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPolygonF>

#include <map>

namespace Orvane {

namespace {

// Every picture is drawn on a 32-unit square with the same stroke, so that the icons of one list
// keep one weight when they are scaled down together.
constexpr double stroke = 2.5;

struct Canvas {
    QPainter& painter;
    QColor ink;

    // Selects an outline stroke with no brush, so that shapes drawn next stay hollow. The setting
    // lasts until something changes it; a function that has switched to a solid brush must call
    // this again before it draws outlines.
    void pen(double width = stroke) {
        painter.setPen(QPen(ink, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
    }
    // Paints a solid disc and puts the caller's pen and brush back, so strokes can go on after it.
    // NoPen keeps the size exact: a pen of 2.5 would add 1.25 to the radius.
    void dot(QPointF centre, double radius) {
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawEllipse(centre, radius, radius);
        painter.restore();
    }
    void fill(const QPolygonF& shape) {
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawPolygon(shape);
        painter.restore();
    }
};

// A padlock for sources opened read-only.
void lock(Canvas& c) {
    c.pen(3.5);
    // Qt counts these angles in sixteenths of a degree, counter-clockwise from three o'clock. 180
    // * 16 is the upper half of the ellipse, from (23, 12) over the top to (9, 12), where the
    // straight legs take over.
    c.painter.drawArc(QRectF(9, 3, 14, 18), 0, 180 * 16);
    c.painter.drawLine(QPointF(9, 12), QPointF(9, 15));
    c.painter.drawLine(QPointF(23, 12), QPointF(23, 15));
    c.painter.setPen(Qt::NoPen);
    c.painter.setBrush(c.ink);
    c.painter.drawRoundedRect(QRectF(5, 14, 22, 16), 3, 3);
}

// An archive: a box with its lid and handle.
void archiveBox(Canvas& c) {
    c.pen();
    c.painter.drawRoundedRect(QRectF(3, 5, 26, 7), 1.5, 1.5);
    c.painter.drawRect(QRectF(5.5, 12, 21, 16));
    c.painter.drawLine(QPointF(12, 17), QPointF(20, 17));
}

// The file manager's two layouts: two panes side by side; a sidebar beside one pane.
void twoPanes(Canvas& c) {
    c.pen();
    c.painter.drawRoundedRect(QRectF(3, 6, 26, 20), 3, 3);
    c.painter.drawLine(QPointF(16, 6), QPointF(16, 26));
}

void sidebarLeft(Canvas& c) {
    c.pen();
    c.painter.drawRoundedRect(QRectF(3, 6, 26, 20), 3, 3);
    c.painter.drawLine(QPointF(12, 6), QPointF(12, 26));
    c.painter.setPen(Qt::NoPen);
    c.painter.setBrush(c.ink);
    // Fills the sidebar up to the divider at x 12, one unit inside the frame's other edges, so
    // that the square corners of the fill stay within the rounded ones.
    c.painter.drawRect(QRectF(4, 7, 8, 18));
}

void hammer(Canvas& c) {
    c.painter.save();
    // Leaning on its handle, the head in the upper right corner, the whole of it inside the square.
    c.painter.translate(13.5, 18.5);
    // Qt applies the last call first: a point is rotated by 45 degrees, then scaled, then moved.
    // The handle's end (0, 15) becomes about (-10.6, 10.6), then (-9.8, 9.8), and lands near (3.7,
    // 28.3), at the lower left.
    c.painter.scale(0.92, 0.92);
    c.painter.rotate(45);
    c.pen(3.5);
    c.painter.drawLine(QPointF(0, -5), QPointF(0, 15));
    c.painter.setPen(Qt::NoPen);
    c.painter.setBrush(c.ink);
    c.painter.drawRoundedRect(QRectF(-11, -15, 17, 10), 2, 2);
    c.fill(QPolygonF({QPointF(5, -15), QPointF(13, -13), QPointF(13, -9), QPointF(5, -5)}));
    c.painter.restore();
}

void ladybug(Canvas& c) {
    c.pen();
    for (const double y : {14.0, 20.0, 26.0}) {
        c.painter.drawLine(QPointF(4, y - 2), QPointF(9, y));
        c.painter.drawLine(QPointF(28, y - 2), QPointF(23, y));
    }
    c.painter.drawLine(QPointF(13, 6), QPointF(10, 2.5));
    c.painter.drawLine(QPointF(19, 6), QPointF(22, 2.5));
    c.painter.drawEllipse(QRectF(7, 9, 18, 21));
    c.painter.drawLine(QPointF(16, 10), QPointF(16, 29));
    c.painter.setPen(Qt::NoPen);
    c.painter.setBrush(c.ink);
    c.painter.drawChord(QRectF(11, 4, 10, 10), 0, 180 * 16);
    for (const QPointF spot : {QPointF(12, 16), QPointF(20, 16), QPointF(12, 23), QPointF(20, 23)})
        c.dot(spot, 1.9);
}

void desktopComputer(Canvas& c) {
    c.pen();
    c.painter.drawRoundedRect(QRectF(7, 3, 18, 13), 2, 2);
    c.painter.drawLine(QPointF(16, 16), QPointF(16, 19));
    c.painter.drawRoundedRect(QRectF(3, 19, 26, 9), 2, 2);
    c.painter.drawLine(QPointF(17, 23.5), QPointF(25, 23.5));
}

void display(Canvas& c) {
    c.pen();
    c.painter.drawRoundedRect(QRectF(3, 5, 26, 18), 2.5, 2.5);
    c.painter.drawLine(QPointF(16, 23), QPointF(16, 27));
    c.painter.drawLine(QPointF(10, 27.5), QPointF(22, 27.5));
}

void cpu(Canvas& c) {
    c.pen();
    c.painter.drawRoundedRect(QRectF(8, 8, 16, 16), 2, 2);
    c.painter.drawRect(QRectF(13, 13, 6, 6));
    for (const double at : {12.5, 19.5}) {
        c.painter.drawLine(QPointF(at, 3), QPointF(at, 8));
        c.painter.drawLine(QPointF(at, 24), QPointF(at, 29));
        c.painter.drawLine(QPointF(3, at), QPointF(8, at));
        c.painter.drawLine(QPointF(24, at), QPointF(29, at));
    }
}

// The floppy panes show a 3.5" disk: a square with one corner cut, its shutter and its label.
void floppyDisk(Canvas& c) {
    c.pen();
    c.painter.drawPolygon(
        QPolygonF({QPointF(4, 4), QPointF(24, 4), QPointF(28, 8), QPointF(28, 28), QPointF(4, 28)}));
    c.painter.drawRect(QRectF(10, 4, 11, 8));
    c.painter.drawRect(QRectF(8.5, 18, 15, 10));
    c.dot(QPointF(17.5, 8), 1.6);
}

// Shared by the external drive pictures, which pass different boxes. Slot and light are placed
// from the box's sides and middle line: for QRectF(3, 10, 26, 13) the middle is 16.5, the slot
// runs from x 7 to 14 and the light sits at 24.5.
void driveBody(Canvas& c, const QRectF& body) {
    c.pen();
    c.painter.drawRoundedRect(body, 3, 3);
    const double middle = body.center().y();
    c.painter.drawLine(QPointF(body.left() + 4, middle), QPointF(body.left() + 11, middle));
    c.dot(QPointF(body.right() - 4.5, middle), 2);
}

void externalDrive(Canvas& c) {
    driveBody(c, QRectF(3, 10, 26, 13));
}

// A drive with a question mark above its corner: a disk whose controller may not be understood.
void externalDriveQuestion(Canvas& c) {
    driveBody(c, QRectF(3, 14, 22, 13));
    c.pen();
    QPainterPath mark;
    mark.moveTo(22, 5.5);
    // arcTo() takes plain degrees, unlike drawArc(). The arc starts at 180, the point (22, 5.5)
    // the path was moved to, so no joining line is added. A sweep of -270 runs clockwise over the
    // top to the bottom at (25.5, 9), where the stem goes on down.
    mark.arcTo(QRectF(22, 2, 7, 7), 180, -270);
    mark.lineTo(25.5, 10.5);
    c.painter.drawPath(mark);
    c.dot(QPointF(25.5, 13.5), 1.4);
}

// A disk inside the machine: a plain box whose lower strip holds its two lights.
void internalDrive(Canvas& c) {
    c.pen();
    c.painter.drawRoundedRect(QRectF(3, 7, 26, 18), 2.5, 2.5);
    c.painter.drawLine(QPointF(3, 18), QPointF(29, 18));
    c.dot(QPointF(20.5, 21.5), 1.5);
    c.dot(QPointF(25, 21.5), 1.5);
}

void sdCard(Canvas& c) {
    c.pen();
    c.painter.drawPolygon(
        QPolygonF({QPointF(7, 3), QPointF(20, 3), QPointF(25, 8), QPointF(25, 29), QPointF(7, 29)}));
    for (const double x : {11.5, 15.5, 19.5})
        c.painter.drawLine(QPointF(x, 7), QPointF(x, 11));
}

void shippingBox(Canvas& c) {
    c.pen();
    c.painter.drawPolygon(QPolygonF(
        {QPointF(16, 3), QPointF(28, 9), QPointF(28, 23), QPointF(16, 29), QPointF(4, 23), QPointF(4, 9)}));
    // The front edges of the lid meet at (16, 15), and the next line drops from there to the
    // lowest corner, which gives three visible faces.
    c.painter.drawPolyline(QPolygonF({QPointF(4, 9), QPointF(16, 15), QPointF(28, 9)}));
    c.painter.drawLine(QPointF(16, 15), QPointF(16, 29));
    c.painter.drawLine(QPointF(10, 6), QPointF(22, 12));
}

void antenna(Canvas& c) {
    c.pen();
    c.painter.drawLine(QPointF(16, 16), QPointF(16, 29));
    c.dot(QPointF(16, 13), 2.6);
    for (const double radius : {6.0, 11.5}) {
        const QRectF ring(16 - radius, 13 - radius, radius * 2, radius * 2);
        // Each ring shows only 80 degrees on either side: 140 to 220, centred on the left at 180,
        // and -40 to 40, centred on the right at 0.
        c.painter.drawArc(ring, 140 * 16, 80 * 16);
        c.painter.drawArc(ring, -40 * 16, 80 * 16);
    }
}

void eye(Canvas& c) {
    c.pen();
    QPainterPath outline;
    outline.moveTo(3, 16);
    // The curve goes only half way to its control point: aimed at y 3 from ends at y 16, the upper
    // lid peaks at 9.5, and the lower one at 22.5. The pupil, 11.5 to 20.5, fits between.
    outline.quadTo(16, 3, 29, 16);
    outline.quadTo(16, 29, 3, 16);
    c.painter.drawPath(outline);
    c.dot(QPointF(16, 16), 4.5);
}

void folder(Canvas& c) {
    c.pen();
    c.painter.drawPolygon(QPolygonF(
        {QPointF(3, 7), QPointF(12, 7), QPointF(15, 10), QPointF(29, 10), QPointF(29, 26), QPointF(3, 26)}));
    c.painter.drawLine(QPointF(3, 14), QPointF(29, 14));
}

void network(Canvas& c) {
    c.pen();
    c.painter.drawRoundedRect(QRectF(11.5, 3, 9, 7), 1.5, 1.5);
    c.painter.drawRoundedRect(QRectF(3, 22, 9, 7), 1.5, 1.5);
    c.painter.drawRoundedRect(QRectF(20, 22, 9, 7), 1.5, 1.5);
    c.painter.drawLine(QPointF(16, 10), QPointF(16, 16));
    c.painter.drawPolyline(
        QPolygonF({QPointF(7.5, 22), QPointF(7.5, 16), QPointF(24.5, 16), QPointF(24.5, 22)}));
}

void cableConnector(Canvas& c) {
    c.pen();
    c.painter.drawLine(QPointF(12.5, 3.5), QPointF(12.5, 10));
    c.painter.drawLine(QPointF(19.5, 3.5), QPointF(19.5, 10));
    c.painter.drawRoundedRect(QRectF(8, 10, 16, 11), 2.5, 2.5);
    c.painter.drawLine(QPointF(16, 21), QPointF(16, 29));
}

void arrowClockwise(Canvas& c) {
    c.pen();
    // From the upper right, round through the bottom, to the top; the head points on clockwise.
    c.painter.drawArc(QRectF(5, 7, 22, 22), 30 * 16, -290 * 16);
    // The sweep ends at 30 - 290 = -260, the same as 100 degrees, near (14, 7). The head's back
    // edge stands at x 15 around that height and closes the arc's end.
    c.fill(QPolygonF({QPointF(15, 2), QPointF(22.5, 7.5), QPointF(15, 13)}));
}

void squareAndPencil(Canvas& c) {
    c.pen();
    // The frame is left open from (16, 6) to (26, 16), and the pencil goes through that gap.
    c.painter.drawPolyline(
        QPolygonF({QPointF(16, 6), QPointF(5, 6), QPointF(5, 27), QPointF(26, 27), QPointF(26, 16)}));
    c.pen(3.5);
    c.painter.drawLine(QPointF(15.5, 16.5), QPointF(27, 5));
    c.fill(QPolygonF({QPointF(11.5, 20.5), QPointF(13, 15.5), QPointF(16.5, 19)}));
}

void timer(Canvas& c) {
    c.pen();
    c.painter.drawEllipse(QRectF(5, 8, 22, 22));
    c.painter.drawLine(QPointF(16, 4), QPointF(16, 8));
    c.painter.drawLine(QPointF(12.5, 3), QPointF(19.5, 3));
    c.painter.drawLine(QPointF(16, 19), QPointF(21, 13.5));
    c.dot(QPointF(16, 19), 1.8);
}

void arrowsLeftRight(Canvas& c) {
    c.pen();
    c.painter.drawLine(QPointF(5, 10), QPointF(27, 10));
    c.painter.drawPolyline(QPolygonF({QPointF(21, 4.5), QPointF(27, 10), QPointF(21, 15.5)}));
    c.painter.drawLine(QPointF(5, 22), QPointF(27, 22));
    c.painter.drawPolyline(QPolygonF({QPointF(11, 16.5), QPointF(5, 22), QPointF(11, 27.5)}));
}

void houseWithWifi(Canvas& c) {
    c.pen();
    c.painter.drawPolyline(QPolygonF({QPointF(3, 15), QPointF(16, 4), QPointF(29, 15)}));
    c.painter.drawPolyline(QPolygonF({QPointF(7, 12), QPointF(7, 28), QPointF(25, 28), QPointF(25, 12)}));
    c.dot(QPointF(16, 24.5), 1.8);
    for (const double radius : {4.5, 8.0})
        c.painter.drawArc(QRectF(16 - radius, 24.5 - radius, radius * 2, radius * 2), 50 * 16, 80 * 16);
}

// A drive with a tick beside it: a card written and checked.
void externalDriveCheckmark(Canvas& c) {
    driveBody(c, QRectF(3, 14, 22, 13));
    c.pen(3);
    c.painter.drawPolyline(QPolygonF({QPointF(19, 6), QPointF(22.5, 9.5), QPointF(29, 2.5)}));
}

// A smaller box and a curved arrow coming back to it: packages from elsewhere.
void boxOutline(Canvas& c, bool filled) {
    const QPolygonF outline(
        {QPointF(13, 10), QPointF(23, 15), QPointF(23, 26), QPointF(13, 31), QPointF(3, 26), QPointF(3, 15)});
    if (filled) {
        c.fill(outline);
        c.painter.save();
        c.painter.setPen(QPen(Qt::transparent, 2));
        // The edges are cut out of the solid box: clear mode makes the pixels under the pen
        // transparent whatever its colour, which needs a target with an alpha channel. restore()
        // brings back normal drawing; otherwise the return arrow drawn next would erase as well.
        c.painter.setCompositionMode(QPainter::CompositionMode_Clear);
        c.painter.drawPolyline(QPolygonF({QPointF(3, 15), QPointF(13, 20), QPointF(23, 15)}));
        c.painter.drawLine(QPointF(13, 20), QPointF(13, 31));
        c.painter.restore();
        return;
    }
    c.pen();
    c.painter.drawPolygon(outline);
    c.painter.drawPolyline(QPolygonF({QPointF(3, 15), QPointF(13, 20), QPointF(23, 15)}));
    c.painter.drawLine(QPointF(13, 20), QPointF(13, 31));
}

void boxWithReturnArrow(Canvas& c, bool filled) {
    boxOutline(c, filled);
    // Needed after the filled box, whose branch never calls pen(): the arc would otherwise get the
    // painter's default pen instead of the ink.
    c.pen();
    c.painter.drawArc(QRectF(17, 2, 12, 12), 0, -200 * 16);
    c.fill(QPolygonF({QPointF(25, 2), QPointF(19, 0.5), QPointF(20.5, 6.5)}));
}

// The table holds functions with a single parameter, so these two wrappers fix the choice between
// outline and filled.
void shippingBoxReturn(Canvas& c) {
    boxWithReturnArrow(c, false);
}

void shippingBoxReturnFilled(Canvas& c) {
    boxWithReturnArrow(c, true);
}

// Two speech bubbles, one behind the other.
void twoBubbles(Canvas& c) {
    c.pen();
    c.painter.drawRoundedRect(QRectF(3, 4, 17, 12), 5, 5);
    c.painter.drawPolyline(QPolygonF({QPointF(7, 16), QPointF(6, 21), QPointF(12, 16)}));
    c.painter.drawRoundedRect(QRectF(12, 14, 17, 12), 5, 5);
    c.painter.drawPolyline(QPolygonF({QPointF(25, 26), QPointF(26, 30.5), QPointF(20, 26)}));
}

void arrowDownCircle(Canvas& c) {
    c.pen();
    c.painter.drawEllipse(QRectF(3, 3, 26, 26));
    c.painter.drawLine(QPointF(16, 9), QPointF(16, 22));
    c.painter.drawPolyline(QPolygonF({QPointF(10.5, 16.5), QPointF(16, 22), QPointF(21.5, 16.5)}));
}

// A wand and the sparks it leaves: the guided build.
void wandAndStars(Canvas& c) {
    c.pen(3.5);
    c.painter.drawLine(QPointF(4, 28), QPointF(19, 13));
    c.pen(2);
    // The size is half the length of a spark: at (24, 8) with 4.5 it spans x 19.5 to 28.5 and y
    // 3.5 to 12.5.
    const auto star = [&c](QPointF at, double size) {
        c.painter.drawLine(at - QPointF(size, 0), at + QPointF(size, 0));
        c.painter.drawLine(at - QPointF(0, size), at + QPointF(0, size));
    };
    star(QPointF(24, 8), 4.5);
    star(QPointF(12, 6), 2.5);
    star(QPointF(27, 19), 2.5);
    c.fill(QPolygonF({QPointF(19, 10), QPointF(22, 13), QPointF(19, 16), QPointF(16, 13)}));
}

// A price tag with its hole: a name that goes with something.
void tag(Canvas& c) {
    c.pen();
    c.painter.drawPolygon(
        QPolygonF({QPointF(4, 4), QPointF(15, 4), QPointF(28, 17), QPointF(17, 28), QPointF(4, 15)}));
    c.dot(QPointF(10, 10), 2.2);
}

// A large and a small letter A: names of any length.
void textSize(Canvas& c) {
    c.pen();
    c.painter.drawPolyline(QPolygonF({QPointF(3, 27), QPointF(10.5, 5), QPointF(18, 27)}));
    c.painter.drawLine(QPointF(6, 19), QPointF(15, 19));
    c.painter.drawPolyline(QPolygonF({QPointF(19, 27), QPointF(24, 14), QPointF(29, 27)}));
    c.painter.drawLine(QPointF(21, 22.5), QPointF(27, 22.5));
}

using Drawing = void (*)(Canvas&);

// Built on the first call and kept for the life of the program. Names must match exactly, and
// several may share a function, as lock and lock.fill do. symbolIcon() asks here before its own
// table, so a name added here takes precedence over an entry there.
const std::map<std::string, Drawing>& drawings() {
    static const std::map<std::string, Drawing> table{
        {"lock", lock},
        {"lock.fill", lock},
        {"archivebox", archiveBox},
        {"archivebox.fill", archiveBox},
        {"rectangle.split.2x1", twoPanes},
        {"sidebar.left", sidebarLeft},
        {"hammer", hammer},
        {"ladybug", ladybug},
        {"desktopcomputer", desktopComputer},
        {"display", display},
        {"cpu", cpu},
        {"opticaldiscdrive", floppyDisk},
        {"externaldrive", externalDrive},
        {"externaldrive.badge.questionmark", externalDriveQuestion},
        {"internaldrive", internalDrive},
        {"sdcard", sdCard},
        {"shippingbox", shippingBox},
        {"antenna.radiowaves.left.and.right", antenna},
        {"eye", eye},
        {"folder", folder},
        {"network", network},
        {"cable.connector", cableConnector},
        {"arrow.clockwise", arrowClockwise},
        {"square.and.pencil", squareAndPencil},
        {"timer", timer},
        {"arrow.left.arrow.right", arrowsLeftRight},
        {"house.badge.wifi.fill", houseWithWifi},
        {"externaldrive.badge.checkmark", externalDriveCheckmark},
        {"shippingbox.and.arrow.backward", shippingBoxReturn},
        {"shippingbox.and.arrow.backward.fill", shippingBoxReturnFilled},
        {"bubble.left.and.bubble.right", twoBubbles},
        {"arrow.down.circle", arrowDownCircle},
        {"wand.and.stars", wandAndStars},
        {"tag", tag},
        {"textformat.size", textSize},
    };
    return table;
}

} // namespace

// Reads the palette at each call. A pixmap made earlier keeps its old colour if the palette
// changes.
QPixmap symbolPicture(const std::string& name) {
    return symbolPicture(name, QApplication::palette().color(QPalette::WindowText));
}

QPixmap symbolPicture(const std::string& name, const QColor& ink) {
    const auto found = drawings().find(name);
    if (found == drawings().end())
        return {};
    QPixmap picture(32, 32);
    // A new pixmap has undefined contents, so it must be cleared first. The transparency around
    // the shape is also what tintedSymbol() relies on.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // One unit of the drawings is one pixel here, as no scaling is set. The painter is new for
    // each picture, so pens and modes left by one drawing cannot reach another.
    Canvas canvas{painter, ink};
    found->second(canvas);
    return picture;
}

} // namespace Orvane
