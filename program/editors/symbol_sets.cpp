// The symbol artwork is drawn here, once, from small drawing routines: each
// symbol is a pictogram in its colour on white, and its mask is every pixel
// that the white surroundings of the cell cannot reach.
#include "program/editors/symbol_sets.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <queue>

#include "platform/forms/bitmap_image.h"
#include "platform/gdi/gdi_types.h"

namespace ktv {
namespace {

// Width and height of a large cell in pixels. The coordinates in Print are written for this size,
// so changing it alone would not scale the drawings.
constexpr int kCell = 25;

// Each value selects one drawing in Print. The sets share them, so a change to one drawing shows
// in every set that lists it.
enum class Glyph {
    Letter,       // a letter or digit in a ring
    XMark,
    Cross,
    Dot,
    House,
    Car,
    Fuel,
    Phone,
    Food,
    Plane,
    Exit,
    Tree,
    Mountains,
    Tent,
    Picnic,
    Bridge,
    TreeStand,
    Deer,
    Tracks,
    ManyTracks,
    TurkeyTrack,
    Danger,
    Fish,
    ManyFish,
    DiveFlag,
    Wreck,
    Anchor,
    Boat,
    BoatRamp,
    Trailer,
    Flag,
    FlagBuoy,
    Store,
    StopSign,
    TrafficLight,
    Man,
    Restrooms,
    Dam,
    Swimmer,
    Pier,
    BrokenLink,
    Temporary,
    Exclamation,
};

// One symbol's drawing and main colour. The letter is read only for Glyph::Letter; other drawings
// with a character name it themselves in Print.
struct SymbolArt {
    Glyph glyph;
    QColor colour;
    char letter = 0;
};

// A 3 x 5 pixel font for the few characters the symbols carry.
const std::map<char, std::array<const char*, 5>>& MiniFont() {
    // Every row must hold three characters, since DrawChar reads columns 0 to 2 without checking
    // the length. A character used by a symbol needs an entry here, or it is left out of the
    // drawing.
    static const std::map<char, std::array<const char*, 5>> font = {
        {'A', {".#.", "#.#", "###", "#.#", "#.#"}}, {'B', {"##.", "#.#", "##.", "#.#", "##."}},
        {'C', {".##", "#..", "#..", "#..", ".##"}}, {'D', {"##.", "#.#", "#.#", "#.#", "##."}},
        {'1', {".#.", "##.", ".#.", ".#.", "###"}}, {'2', {"##.", "..#", ".#.", "#..", "###"}},
        {'3', {"##.", "..#", ".#.", "..#", "##."}}, {'!', {".#.", ".#.", ".#.", "...", ".#."}},
        {'T', {"###", ".#.", ".#.", ".#.", ".#."}}, {'$', {".##", "##.", ".#.", ".##", "##."}},
    };
    return font;
}

// A character of the mini font at (x, y), each font pixel `scale` pixels wide.
void DrawChar(QPainter& p, char c, int x, int y, int scale, const QColor& colour) {
    const auto found = MiniFont().find(c);
    if (found == MiniFont().end()) {
        return;
    }
    for (int row = 0; row < 5; ++row) {
        for (int col = 0; col < 3; ++col) {
            // At scale 2 a character takes 6 x 10 pixels: drawn at (9, 7) it spans columns 9 to 14
            // and rows 7 to 16, about the middle of a 25 pixel cell.
            if (found->second[static_cast<size_t>(row)][col] == '#') {
                p.fillRect(x + col * scale, y + row * scale, scale, scale, colour);
            }
        }
    }
}

// Fills the shape and outlines it with a one pixel pen, closing it from the last point to the
// first. The closed outline is what lets a white shape count as part of the symbol in MaskOf.
void Poly(QPainter& p, std::initializer_list<QPoint> points, const QColor& fill, const QColor& line = Qt::black) {
    p.setPen(line);
    p.setBrush(fill);
    p.drawPolygon(QPolygon(QList<QPoint>(points)));
}

void Line(QPainter& p, int x1, int y1, int x2, int y2, const QColor& colour, int width = 1) {
    // The square cap carries a thick line half its width past both end points, so strokes that
    // meet at a corner leave no notch.
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::SquareCap));
    p.drawLine(x1, y1, x2, y2);
}

void Ellipse(QPainter& p, int x, int y, int w, int h, const QColor& fill, const QColor& line = Qt::black) {
    p.setPen(line);
    p.setBrush(fill);
    p.drawEllipse(x, y, w, h);
}

// With a one pixel pen the outline adds a pixel to the right and below: a box at 3 with width 18
// covers columns 3 to 21. Keep this in mind near the cell's edge.
void Box(QPainter& p, int x, int y, int w, int h, const QColor& fill, const QColor& line = Qt::black) {
    p.setPen(line);
    p.setBrush(fill);
    p.drawRect(x, y, w, h);
}

// The body and tail together reach from x to x + 12 and from y to y + 5.
void SmallFish(QPainter& p, int x, int y, const QColor& c) {
    Ellipse(p, x, y, 9, 5, c);
    Poly(p, {{x + 9, y + 2}, {x + 12, y}, {x + 12, y + 5}}, c);
}

// Here x is the centre column, not the left edge. The arms lie four pixels to either side, so two
// figures at 7 and 17 fit next to each other in one cell.
void Figure(QPainter& p, int x, const QColor& c) {
    Ellipse(p, x - 2, 3, 4, 4, c, c);
    Box(p, x - 2, 8, 4, 7, c, c);
    Line(p, x - 1, 15, x - 2, 21, c, 2);
    Line(p, x + 1, 15, x + 2, 21, c, 2);
    Line(p, x - 4, 9, x - 4, 14, c, 2);
    Line(p, x + 4, 9, x + 4, 14, c, 2);
}

// Shapes are painted in order, later ones over earlier ones, so details such as windows and eyes
// must follow the body they sit on. The helpers set pen and brush themselves; code that calls the
// painter directly has to set its pen first, or it inherits the one from the last shape.
void Print(QPainter& p, const SymbolArt& art) {
    const QColor c = art.colour;
    const QColor white = Qt::white;
    switch (art.glyph) {
    case Glyph::Letter:
        Ellipse(p, 2, 2, 20, 20, white, c);
        // Two nested circles make a thicker ring. The second has a transparent fill, so it adds
        // only its outline, and the white inside the ring is cut off from the surroundings.
        Ellipse(p, 3, 3, 18, 18, Qt::transparent, c);
        DrawChar(p, art.letter, 9, 7, 2, c);
        break;
    case Glyph::XMark:
        Line(p, 5, 5, 19, 19, c, 4);
        Line(p, 19, 5, 5, 19, c, 4);
        break;
    case Glyph::Cross:
        // The outline has the fill's colour here, as a black one would show a seam where the two
        // bars cross.
        Box(p, 9, 3, 6, 18, c, c);
        Box(p, 3, 9, 18, 6, c, c);
        break;
    case Glyph::Dot:
        Ellipse(p, 7, 7, 10, 10, c);
        break;
    case Glyph::House:
        Poly(p, {{12, 3}, {22, 12}, {2, 12}}, c);
        // The white wall stays in the mask because its black outline closes it off from the white
        // around the house.
        Box(p, 5, 12, 14, 9, white, Qt::black);
        Box(p, 10, 15, 4, 6, c);
        break;
    case Glyph::Car:
        Poly(p, {{6, 8}, {18, 8}, {21, 13}, {3, 13}}, white);
        Box(p, 2, 13, 20, 5, c);
        Ellipse(p, 4, 16, 5, 5, Qt::black);
        Ellipse(p, 15, 16, 5, 5, Qt::black);
        break;
    case Glyph::Fuel:
        Box(p, 5, 4, 10, 17, c);
        Box(p, 7, 6, 6, 4, white);
        Line(p, 15, 8, 19, 11, Qt::black, 2);
        Line(p, 19, 11, 19, 18, Qt::black, 2);
        break;
    case Glyph::Phone:
        Box(p, 6, 3, 12, 18, c);
        Box(p, 8, 5, 8, 4, white);
        // Nine keys of 2 x 2 pixels, three apart: columns start at 8, 11 and 14, rows at 11, 14
        // and 17.
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 3; ++k) {
                p.fillRect(8 + k * 3, 11 + r * 3, 2, 2, white);
            }
        }
        break;
    case Glyph::Food:
        Line(p, 8, 3, 8, 21, c, 2);
        Line(p, 5, 3, 5, 9, c, 1);
        Line(p, 11, 3, 11, 9, c, 1);
        Line(p, 5, 9, 11, 9, c, 1);
        Ellipse(p, 14, 3, 6, 8, c);
        Line(p, 17, 11, 17, 21, c, 2);
        break;
    case Glyph::Plane:
        Poly(p, {{12, 2}, {14, 9}, {22, 13}, {14, 13}, {13, 19}, {16, 22}, {8, 22}, {11, 19}, {10, 13}, {2, 13},
                 {10, 9}},
             c);
        break;
    case Glyph::Exit:
        Box(p, 2, 6, 20, 12, c);
        Line(p, 6, 12, 17, 12, white, 2);
        Poly(p, {{14, 9}, {18, 12}, {14, 15}}, white, white);
        break;
    case Glyph::Tree:
        Poly(p, {{12, 2}, {20, 16}, {4, 16}}, c);
        Box(p, 10, 16, 4, 6, QColor(120, 70, 20));
        break;
    case Glyph::Mountains:
        Poly(p, {{8, 6}, {15, 20}, {1, 20}}, c);
        Poly(p, {{16, 4}, {23, 20}, {9, 20}}, c);
        // The white peak comes last, since both slopes would otherwise cover it. It repeats the
        // right mountain's top point (16, 4).
        Poly(p, {{16, 4}, {18, 9}, {14, 9}}, white);
        break;
    case Glyph::Tent:
        Poly(p, {{12, 4}, {22, 20}, {2, 20}}, c);
        Poly(p, {{12, 11}, {15, 20}, {9, 20}}, white);
        break;
    case Glyph::Picnic:
        Box(p, 3, 9, 18, 3, c);
        Line(p, 7, 12, 4, 20, c, 2);
        Line(p, 17, 12, 20, 20, c, 2);
        Line(p, 2, 16, 22, 16, c, 2);
        break;
    case Glyph::Bridge:
        Box(p, 1, 10, 22, 3, c);
        p.setPen(QPen(c, 2));
        p.setBrush(Qt::NoBrush);
        // Arc angles are in sixteenths of a degree, counter-clockwise from three o'clock. Starting
        // at 0 and spanning 180 * 16 gives the upper half of the ellipse, the arch under the deck.
        p.drawArc(3, 13, 18, 14, 0, 180 * 16);
        Line(p, 3, 13, 3, 20, c, 2);
        Line(p, 21, 13, 21, 20, c, 2);
        break;
    case Glyph::TreeStand:
        Box(p, 6, 4, 12, 4, c);
        Line(p, 8, 8, 8, 22, c, 2);
        Line(p, 16, 8, 16, 22, c, 2);
        // The rungs fall at y = 11, 15 and 19.
        for (int y = 11; y < 22; y += 4) {
            Line(p, 8, y, 16, y, c, 1);
        }
        break;
    case Glyph::Deer:
        Ellipse(p, 8, 9, 8, 12, c);
        Line(p, 9, 9, 5, 2, c, 2);
        Line(p, 15, 9, 19, 2, c, 2);
        Line(p, 6, 5, 3, 5, c, 1);
        Line(p, 18, 5, 21, 5, c, 1);
        break;
    case Glyph::Tracks:
        Ellipse(p, 5, 4, 4, 7, c, c);
        Ellipse(p, 10, 4, 4, 7, c, c);
        Ellipse(p, 10, 13, 4, 7, c, c);
        Ellipse(p, 15, 13, 4, 7, c, c);
        break;
    case Glyph::ManyTracks:
        // Four pairs in a 2 x 2 layout, 11 pixels apart: k % 2 gives the column and k / 2 the row,
        // so k = 3 draws its prints at (13, 13) and (17, 13).
        for (int k = 0; k < 4; ++k) {
            Ellipse(p, 2 + (k % 2) * 11, 2 + (k / 2) * 11, 3, 6, c, c);
            Ellipse(p, 6 + (k % 2) * 11, 2 + (k / 2) * 11, 3, 6, c, c);
        }
        break;
    case Glyph::TurkeyTrack:
        Line(p, 12, 21, 12, 9, c, 2);
        Line(p, 12, 11, 5, 3, c, 2);
        Line(p, 12, 11, 19, 3, c, 2);
        Line(p, 12, 11, 12, 2, c, 2);
        break;
    case Glyph::Danger:
        Poly(p, {{12, 2}, {23, 21}, {1, 21}}, c);
        DrawChar(p, '!', 9, 8, 2, Qt::black);
        break;
    case Glyph::Exclamation:
        Ellipse(p, 2, 2, 20, 20, c);
        DrawChar(p, '!', 9, 7, 2, white);
        break;
    case Glyph::Fish:
        Ellipse(p, 2, 7, 15, 10, c);
        Poly(p, {{16, 12}, {22, 6}, {22, 18}}, c);
        p.fillRect(5, 10, 2, 2, Qt::black);
        break;
    case Glyph::ManyFish:
        SmallFish(p, 2, 4, c);
        SmallFish(p, 9, 15, c);
        // This fish overlaps the tail of the first one and is drawn later, so it lies in front.
        SmallFish(p, 10, 8, c);
        break;
    case Glyph::DiveFlag:
        Box(p, 3, 4, 18, 14, c);
        Line(p, 4, 5, 20, 17, white, 3);
        Line(p, 3, 4, 3, 22, Qt::black, 2);
        break;
    case Glyph::Wreck:
        Poly(p, {{2, 12}, {20, 18}, {18, 22}, {3, 17}}, c);
        Line(p, 11, 15, 15, 3, Qt::black, 2);
        break;
    case Glyph::Anchor:
        Ellipse(p, 10, 2, 5, 5, white, c);
        Line(p, 12, 7, 12, 21, c, 2);
        Line(p, 7, 10, 17, 10, c, 2);
        p.setPen(QPen(c, 2));
        p.setBrush(Qt::NoBrush);
        // Starting at 180 * 16, the half turn runs through the bottom of the ellipse, giving the
        // curved arms rather than an arch.
        p.drawArc(4, 9, 16, 13, 180 * 16, 180 * 16);
        break;
    case Glyph::Boat:
        Poly(p, {{2, 15}, {22, 15}, {18, 21}, {6, 21}}, c);
        Poly(p, {{12, 2}, {12, 14}, {4, 14}}, white);
        Line(p, 12, 2, 12, 15, Qt::black, 1);
        break;
    case Glyph::BoatRamp:
        Poly(p, {{1, 22}, {23, 10}, {23, 22}}, QColor(150, 150, 150));
        Poly(p, {{8, 12}, {16, 8}, {15, 12}, {10, 14}}, c);
        break;
    case Glyph::Trailer:
        Box(p, 3, 8, 15, 8, c);
        Ellipse(p, 8, 15, 5, 5, Qt::black);
        Line(p, 18, 14, 23, 14, Qt::black, 2);
        break;
    case Glyph::Flag:
        Poly(p, {{5, 3}, {20, 7}, {5, 12}}, c);
        Line(p, 5, 3, 5, 22, Qt::black, 2);
        break;
    case Glyph::FlagBuoy:
        Ellipse(p, 5, 14, 14, 8, c);
        Poly(p, {{12, 2}, {21, 5}, {12, 9}}, QColor(220, 0, 0));
        Line(p, 12, 2, 12, 15, Qt::black, 2);
        break;
    case Glyph::Store:
        Box(p, 3, 9, 18, 13, white);
        Poly(p, {{2, 9}, {5, 3}, {19, 3}, {22, 9}}, c);
        DrawChar(p, '$', 9, 11, 2, c);
        break;
    case Glyph::StopSign:
        Poly(p, {{8, 2}, {16, 2}, {22, 8}, {22, 16}, {16, 22}, {8, 22}, {2, 16}, {2, 8}}, c);
        Line(p, 6, 12, 18, 12, white, 3);
        break;
    case Glyph::TrafficLight:
        Box(p, 7, 1, 10, 22, QColor(40, 40, 40));
        Ellipse(p, 9, 3, 6, 6, QColor(220, 0, 0));
        Ellipse(p, 9, 9, 6, 6, QColor(240, 200, 0));
        Ellipse(p, 9, 15, 6, 6, QColor(0, 170, 0));
        break;
    case Glyph::Man:
        Figure(p, 12, c);
        break;
    case Glyph::Restrooms:
        Figure(p, 7, c);
        Figure(p, 17, QColor(200, 0, 120));
        break;
    case Glyph::Dam:
        Box(p, 3, 3, 6, 19, QColor(130, 130, 130));
        // Three waves, at y = 7, 12 and 17, each of three strokes joined end to end.
        for (int y = 7; y < 22; y += 5) {
            Line(p, 11, y, 14, y - 2, c, 2);
            Line(p, 14, y - 2, 17, y, c, 2);
            Line(p, 17, y, 20, y - 2, c, 2);
        }
        break;
    case Glyph::Swimmer:
        Ellipse(p, 14, 4, 6, 6, QColor(200, 120, 60));
        Line(p, 4, 12, 16, 9, QColor(200, 120, 60), 3);
        // Waves start at x = 2, 8, 14 and 20. The last one would end at 26, beyond the 25 pixel
        // cell, and the painter cuts it off there.
        for (int x = 2; x < 22; x += 6) {
            Line(p, x, 18, x + 3, 15, c, 2);
            Line(p, x + 3, 15, x + 6, 18, c, 2);
        }
        break;
    case Glyph::Pier:
        Box(p, 1, 8, 22, 4, QColor(150, 100, 40));
        // Four posts, at x = 3, 9, 15 and 21. The water line is drawn after them and so passes in
        // front.
        for (int x = 3; x < 22; x += 6) {
            Line(p, x, 12, x, 20, QColor(150, 100, 40), 2);
        }
        Line(p, 1, 17, 23, 17, c, 1);
        break;
    case Glyph::BrokenLink:
        Ellipse(p, 2, 7, 10, 10, Qt::transparent, c);
        Ellipse(p, 3, 8, 8, 8, Qt::transparent, c);
        Ellipse(p, 13, 7, 10, 10, Qt::transparent, c);
        Ellipse(p, 14, 8, 8, 8, Qt::transparent, c);
        // The white bar wipes out the sides where the two rings face each other. That also opens
        // them, so the white inside is reached from outside and drops out of the mask.
        p.fillRect(9, 9, 8, 6, white);
        break;
    case Glyph::Temporary:
        Ellipse(p, 2, 2, 20, 20, white, c);
        DrawChar(p, 'T', 9, 7, 2, c);
        break;
    }
}

// Set 0 is a marine set, set 1 a land and water set, set 2 the large set.
std::vector<std::pair<std::string, SymbolArt>> SetArt(int k) {
    const QColor red(210, 0, 0), blue(0, 60, 200), green(0, 140, 0), brown(140, 80, 20), black(0, 0, 0),
        orange(240, 120, 0), yellow(250, 210, 0), purple(130, 0, 160), navy(0, 0, 120), grey(90, 90, 90);
    switch (k) {
    case 0:
        return {{"Symbol A", {Glyph::Letter, red, 'A'}},
                {"Symbol B", {Glyph::Letter, blue, 'B'}},
                {"Symbol C", {Glyph::Letter, green, 'C'}},
                {"Symbol D", {Glyph::Letter, purple, 'D'}},
                {"Danger", {Glyph::Danger, yellow}},
                {"Fish", {Glyph::Fish, blue}},
                {"Many Fish", {Glyph::ManyFish, blue}},
                {"Wreck", {Glyph::Wreck, brown}},
                {"Anchor", {Glyph::Anchor, navy}},
                {"Boat", {Glyph::Boat, red}},
                {"House", {Glyph::House, red}},
                {"Fuel", {Glyph::Fuel, orange}},
                {"Trees", {Glyph::Tree, green}},
                {"Tree Stand", {Glyph::TreeStand, brown}},
                {"Tracks", {Glyph::Tracks, brown}}};
    case 1:
        return {{"Marker", {Glyph::Flag, red}},
                {"X Mark", {Glyph::XMark, red}},
                {"Medical", {Glyph::Cross, red}},
                {"Dot", {Glyph::Dot, black}},
                {"House", {Glyph::House, red}},
                {"Car", {Glyph::Car, blue}},
                {"Fuel", {Glyph::Fuel, orange}},
                {"Phone", {Glyph::Phone, blue}},
                {"Food", {Glyph::Food, grey}},
                {"Plane", {Glyph::Plane, navy}},
                {"Exit", {Glyph::Exit, green}},
                {"Tree", {Glyph::Tree, green}},
                {"Mountains", {Glyph::Mountains, brown}},
                {"Camp Site", {Glyph::Tent, orange}},
                {"Picnic Table", {Glyph::Picnic, brown}},
                {"Bridge", {Glyph::Bridge, grey}},
                {"Tree Stand", {Glyph::TreeStand, brown}},
                {"Deer", {Glyph::Deer, brown}},
                {"Tracks", {Glyph::Tracks, brown}},
                {"Many Tracks", {Glyph::ManyTracks, brown}},
                {"Danger", {Glyph::Danger, yellow}},
                {"Fish", {Glyph::Fish, blue}},
                {"Many Fish", {Glyph::ManyFish, blue}},
                {"Dive Flag", {Glyph::DiveFlag, red}},
                {"Wreck", {Glyph::Wreck, brown}},
                {"Anchor", {Glyph::Anchor, navy}},
                {"Trailer", {Glyph::Trailer, grey}},
                {"Flag", {Glyph::Flag, blue}}};
    // Any other k gets this set of 44 symbols.
    default:
        return {{"Symbol 1", {Glyph::Letter, red, '1'}},
                {"Symbol 2", {Glyph::Letter, blue, '2'}},
                {"Symbol3", {Glyph::Letter, green, '3'}},
                {"X Mark 1", {Glyph::XMark, red}},
                {"X Mark 2", {Glyph::XMark, blue}},
                {"X Mark 3", {Glyph::XMark, green}},
                {"Cross", {Glyph::Cross, red}},
                {"House", {Glyph::House, red}},
                {"Car", {Glyph::Car, blue}},
                {"Store", {Glyph::Store, green}},
                {"Gas", {Glyph::Fuel, orange}},
                {"Fork & Spoon", {Glyph::Food, grey}},
                {"Phone", {Glyph::Phone, blue}},
                {"Plane", {Glyph::Plane, navy}},
                {"Exit Sign", {Glyph::Exit, green}},
                {"Stop Sign", {Glyph::StopSign, red}},
                {"Exclamation", {Glyph::Exclamation, orange}},
                {"Traffic Light", {Glyph::TrafficLight, black}},
                {"Flag", {Glyph::Flag, red}},
                {"Man", {Glyph::Man, navy}},
                {"Restrooms", {Glyph::Restrooms, navy}},
                {"Tree", {Glyph::Tree, green}},
                {"Mountains", {Glyph::Mountains, brown}},
                {"Campsite", {Glyph::Tent, orange}},
                {"Picnic Table", {Glyph::Picnic, brown}},
                {"Deer", {Glyph::Deer, brown}},
                {"Deer Tracks", {Glyph::Tracks, brown}},
                {"Turkey Track", {Glyph::TurkeyTrack, brown}},
                {"Tree Stand", {Glyph::TreeStand, brown}},
                {"Bridge", {Glyph::Bridge, grey}},
                {"Danger", {Glyph::Danger, yellow}},
                {"Fish", {Glyph::Fish, blue}},
                {"Two Fish", {Glyph::ManyFish, blue}},
                {"Dive Flag", {Glyph::DiveFlag, red}},
                {"Wreck", {Glyph::Wreck, brown}},
                {"Anchor", {Glyph::Anchor, navy}},
                {"Boat", {Glyph::Boat, red}},
                {"Boat Ramp", {Glyph::BoatRamp, red}},
                {"Flag Buoy", {Glyph::FlagBuoy, orange}},
                {"Dam", {Glyph::Dam, blue}},
                {"Swimmer", {Glyph::Swimmer, blue}},
                {"Pier", {Glyph::Pier, blue}},
                {"Broken Link", {Glyph::BrokenLink, grey}},
                {"Temporary", {Glyph::Temporary, purple}}};
    }
}

// The mask of a picture on white: black on every pixel that white pixels
// connected to the cell's edge cannot reach, so enclosed white stays part of
// the symbol.
QImage MaskOf(const QImage& picture) {
    const int w = picture.width();
    const int h = picture.height();
    std::vector<char> outside(static_cast<size_t>(w * h), 0);
    std::queue<std::pair<int, int>> open;
    // The alpha byte is ignored and only pure white counts. A pixel even slightly off white
    // belongs to the symbol and stops the fill.
    const auto white = [&](int x, int y) { return (picture.pixel(x, y) & 0xFFFFFFu) == 0xFFFFFFu; };
    // Pixels are marked when they are queued, not when they are taken out, so none is queued
    // twice. The bounds test comes first and lets the loops below pass neighbours that lie outside
    // the picture.
    const auto visit = [&](int x, int y) {
        if (x >= 0 && y >= 0 && x < w && y < h && !outside[static_cast<size_t>(y * w + x)] && white(x, y)) {
            outside[static_cast<size_t>(y * w + x)] = 1;
            open.emplace(x, y);
        }
    };
    // The fill starts from all four edges, so a symbol that touches an edge and splits the
    // surroundings cannot leave one part of them unreached. Corners are offered twice, but the
    // second visit finds them marked.
    for (int x = 0; x < w; ++x) {
        visit(x, 0);
        visit(x, h - 1);
    }
    for (int y = 0; y < h; ++y) {
        visit(0, y);
        visit(w - 1, y);
    }
    // Only the four direct neighbours are followed. A diagonal step would slip between the pixels
    // of a slanting one pixel outline and empty the white shapes inside it.
    while (!open.empty()) {
        const auto [x, y] = open.front();
        open.pop();
        visit(x + 1, y);
        visit(x - 1, y);
        visit(x, y + 1);
        visit(x, y - 1);
    }
    QImage mask(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            mask.setPixel(x, y, outside[static_cast<size_t>(y * w + x)] ? 0xFFFFFFFFu : 0xFF000000u);
        }
    }
    return mask;
}

// Draws one symbol at full size on a white cell. Antialiasing is off because blended edge pixels
// would not be pure white, and MaskOf would take them as part of the symbol.
QImage DrawSymbol(const SymbolArt& art) {
    QImage cell(kCell, kCell, QImage::Format_RGB32);
    cell.fill(Qt::white);
    QPainter p(&cell);
    p.setRenderHint(QPainter::Antialiasing, false);
    Print(p, art);
    return cell;
}

// The small picture: the symbol scaled down on white.
QImage Shrink(const QImage& picture, int size) {
    // Smooth scaling blends the symbol's edges with the white, so the result is no basis for a
    // mask; MaskOf gets the full size picture instead. Cells are square, so ignoring the aspect
    // ratio distorts nothing.
    return picture.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB32);
}

// An arrow pointer with the mode's mark below and right of its tip.
QImage Pointer(int mode) {
    // The image needs an alpha channel so that everything around the arrow and its mark stays
    // see-through. The arrow's tip is the pixel (0, 0).
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    Poly(p, {{0, 0}, {0, 15}, {4, 11}, {7, 17}, {9, 16}, {6, 10}, {11, 10}}, Qt::white, Qt::black);
    const QColor blue(0, 60, 200);
    switch (mode) {
    case 0:  // a waypoint
        Ellipse(p, 16, 16, 9, 9, QColor(210, 0, 0));
        break;
    case 1:  // a route waypoint on its line
        Line(p, 12, 30, 30, 14, blue, 2);
        Ellipse(p, 17, 18, 7, 7, QColor(210, 0, 0));
        break;
    case 2:  // an icon
        Poly(p, {{20, 14}, {28, 28}, {12, 28}}, QColor(250, 210, 0));
        break;
    default:  // a border
        // Only the outline is drawn; the inside stays transparent.
        Poly(p, {{14, 16}, {29, 18}, {26, 29}, {16, 27}}, Qt::transparent, blue);
        break;
    }
    return image;
}

// Lays the cells out in one picture, row by row from the top left, in the same order in which
// GraphicCell cuts them out again. Places without a cell stay white, and cells beyond rows * cols
// fall outside the picture and are lost.
PictureClip MakeClip(const std::vector<QImage>& cells, int rows, int cols, int cell_w, int cell_h) {
    QImage grid(cols * cell_w, rows * cell_h, QImage::Format_RGB32);
    grid.fill(Qt::white);
    QPainter p(&grid);
    for (size_t i = 0; i < cells.size(); ++i) {
        const int n = static_cast<int>(i);
        // With 11 columns of 25 pixels, cell 25 goes to column 3 and row 2, at pixel (75, 50).
        p.drawImage((n % cols) * cell_w, (n / cols) * cell_h, cells[i]);
    }
    // The painter has to finish before the picture is read and converted.
    p.end();
    PictureClip clip;
    clip.Picture = platform::FromQImage(grid);
    clip.Rows = rows;
    clip.Cols = cols;
    clip.CellWidth = cell_w;
    clip.CellHeight = cell_h;
    return clip;
}

// Removes spaces at both ends, but not tabs or other white space. For "  Car " the first character
// is at 2 and the last at 4, so three characters from 2 are kept; text of spaces alone gives an
// empty string.
std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

platform::Bitmap PictureClip::GraphicCell(int32_t n) const {
    // A number outside the grid, or a clip without a cell size, gives an empty bitmap instead of
    // an error; GetWaypointPicture tests for that. The check also keeps Cols from being zero in
    // the divisions below.
    if (n < 0 || n >= Rows * Cols || CellWidth <= 0 || CellHeight <= 0) {
        return platform::Bitmap(0, 0);
    }
    platform::Bitmap cell(CellWidth, CellHeight);
    const int x0 = (n % Cols) * CellWidth;
    const int y0 = (n / Cols) * CellHeight;
    // The part of the cell that lies on the picture; the rest stays black.
    const int w = std::min(CellWidth, Picture.Width() - x0);
    const int h = std::min(CellHeight, Picture.Height() - y0);
    if (w > 0 && h > 0) {
        cell.CopyPixels(Picture, x0, y0, 0, 0, w, h);
    }
    return cell;
}

// The artwork is drawn on the first call and kept until the program ends. Callers share this one
// object and get it as const, so they cannot alter each other's symbols.
const FrmIcons& FrmIcons::Instance() {
    static const FrmIcons icons;
    return icons;
}

FrmIcons::FrmIcons() {
    // Rows times columns must match the number of entries SetArt returns: 1 x 15, 1 x 28 and 4 x
    // 11 = 44. With too small a grid the last symbols would have names but no pictures.
    static const int kRows[3] = {1, 1, 4};
    static const int kCols[3] = {15, 28, 11};
    // Side length of the small pictures for each set, in pixels.
    static const int kSmall[3] = {13, 13, 17};
    for (int k = 0; k < 3; ++k) {
        std::vector<QImage> pictures;
        std::vector<QImage> masks;
        std::vector<QImage> small;
        SymbolSet& set = sets_[k];
        // Picture, mask, small picture and name are added in the same pass, which keeps one index
        // valid for all four.
        for (const auto& [name, art] : SetArt(k)) {
            pictures.push_back(DrawSymbol(art));
            masks.push_back(MaskOf(pictures.back()));
            small.push_back(Shrink(pictures.back(), kSmall[k]));
            set.lstIcons.push_back(name);
        }
        set.pccIcons = MakeClip(pictures, kRows[k], kCols[k], kCell, kCell);
        set.pccIconsErase = MakeClip(masks, kRows[k], kCols[k], kCell, kCell);
        set.pccSmallIcons = MakeClip(small, kRows[k], kCols[k], kSmall[k], kSmall[k]);
    }
    // The layer tree's two pictures: a closed and an open folder of layers.
    std::vector<QImage> layers;
    for (int open = 0; open < 2; ++open) {
        QImage cell(13, 13, QImage::Format_RGB32);
        cell.fill(Qt::white);
        QPainter p(&cell);
        // Sheets lie at y = 2, 5 and 8, each painted over the lower edge of the one above, with
        // the top one in blue. In the second picture they are narrower, running from x = 3 to 9
        // instead of 1 to 11.
        for (int sheet = 0; sheet < 3; ++sheet) {
            const int y = 2 + sheet * 3;
            Poly(p, {{1 + open * 2, y + 2}, {6, y}, {11 - open * 2, y + 2}, {6, y + 4}},
                 sheet == 0 ? QColor(0, 120, 200) : QColor(200, 200, 200));
        }
        layers.push_back(cell);
    }
    pccLayerIcons = MakeClip(layers, 1, 2, 13, 13);
    std::vector<QImage> glasses;
    // The first picture has the sand in the upper half and the second in the lower, so showing
    // them in turn looks like a glass running out.
    for (int turn = 0; turn < 2; ++turn) {
        QImage cell(13, 22, QImage::Format_RGB32);
        cell.fill(Qt::white);
        QPainter p(&cell);
        Poly(p, {{1, 1}, {11, 1}, {6, 10}}, turn == 0 ? QColor(240, 200, 80) : Qt::white);
        Poly(p, {{6, 11}, {11, 20}, {1, 20}}, turn == 0 ? Qt::white : QColor(240, 200, 80));
        glasses.push_back(cell);
    }
    pccHourGlass = MakeClip(glasses, 1, 2, 13, 22);
    imgArrowWpt = Pointer(0);
    imgArrowRte = Pointer(1);
    imgArrowIcn = Pointer(2);
    imgArrowPoly = Pointer(3);
    // This must come last, because it cuts the image lists out of the clips built above.
    Form_Load();
}

// Trims the names and fills the image lists with one image per clip cell, so that list index and
// cell number agree. It appends without clearing, so a second run would double every list.
void FrmIcons::Form_Load() {
    for (SymbolSet& set : sets_) {
        for (std::string& name : set.lstIcons) {
            name = Trimmed(name);
        }
    }
    for (int32_t n = 0; n < pccLayerIcons.Rows * pccLayerIcons.Cols; ++n) {
        imlLayerIcons.push_back(platform::ToQImage(pccLayerIcons.GraphicCell(n)));
    }
    for (SymbolSet& set : sets_) {
        for (int32_t n = 0; n < set.pccIcons.Rows * set.pccIcons.Cols; ++n) {
            set.imlIcons.push_back(platform::ToQImage(set.pccIcons.GraphicCell(n)));
        }
        for (int32_t n = 0; n < set.pccSmallIcons.Rows * set.pccSmallIcons.Cols; ++n) {
            set.imlSmallIcons.push_back(platform::ToQImage(set.pccSmallIcons.GraphicCell(n)));
        }
    }
}

// Finds the set by its number of symbols: 15 gives set 0, 28 gives set 1 and 44 gives set 2. Any
// other count falls back to the large set. This relies on the three counts being different, since
// the first match wins.
int32_t SymbolSetForCount(int32_t count) {
    for (int32_t k = 0; k < 3; ++k) {
        if (FrmIcons::Instance().Set(k).Count() == count) {
            return k;
        }
    }
    return 2;
}

// Collects what is needed to draw one symbol. The number is passed by reference and corrected in
// place: 20 in the set of 15 becomes 0 for the caller too, so its value then agrees with the
// picture returned.
SymbolObject GetWaypointPicture(const SymbolSet& set, int32_t& WaypointSymbol) {
    if (WaypointSymbol >= set.pccIcons.Cols * set.pccIcons.Rows || WaypointSymbol < 0) {
        WaypointSymbol = 0;
    }
    SymbolObject symbol;
    platform::Bitmap picture = set.pccIcons.GraphicCell(WaypointSymbol);
    // An empty cell leaves the pointer null, so having no picture can be told from having a blank
    // one.
    if (!picture.IsEmpty()) {
        symbol.Picture = std::make_shared<platform::Bitmap>(std::move(picture));
    }
    platform::Bitmap mask = set.pccIconsErase.GraphicCell(WaypointSymbol);
    if (!mask.IsEmpty()) {
        symbol.ClearPicture = std::make_shared<platform::Bitmap>(std::move(mask));
    }
    // Whole pixels as the runtime rounds them: halves to the even neighbour.
    symbol.SymbolMidX = static_cast<int16_t>(std::nearbyint(set.pccIcons.CellWidth / 2.0));
    symbol.SymbolMidY = static_cast<int16_t>(std::nearbyint(set.pccIcons.CellHeight / 2.0));
    if (WaypointSymbol >= 0 && static_cast<size_t>(WaypointSymbol) < set.lstIcons.size()) {
        symbol.IconName = set.lstIcons[static_cast<size_t>(WaypointSymbol)];
    }
    symbol.TextMidX = 0;
    // Half of the rounded middle, not a quarter of the cell height: 12 gives 6.
    symbol.TextMidY = static_cast<int16_t>(std::nearbyint(symbol.SymbolMidY / 2.0));
    return symbol;
}

// Shared lookup behind the name and picture functions; the member pointer selects which list of
// the set is read. A symbol outside the set counts as symbol 0, and a list too short for the index
// gives an empty value instead of reading past its end.
template <typename T>
T SymbolSetInForce::EntryOf(const std::vector<T> SymbolSet::*list, int32_t symbol) const {
    const SymbolSet& set = *set_;
    const std::vector<T>& entries = set.*list;
    if (symbol < 0 || symbol >= set.Count()) {
        symbol = 0;
    }
    return static_cast<size_t>(symbol) < entries.size() ? entries[static_cast<size_t>(symbol)] : T();
}

// Takes the symbol number counted from 0, unlike the two picture functions below.
std::string SymbolSetInForce::Name(int32_t n) const {
    return EntryOf(&SymbolSet::lstIcons, n);
}

// Pictures count from 1, so picture 1 is symbol 0. Zero and negative numbers are passed on as -1,
// which EntryOf turns into the first symbol; testing before subtracting also avoids an overflow at
// the lowest integer.
QImage SymbolSetInForce::SmallPicture(int32_t picture) const {
    return EntryOf(&SymbolSet::imlSmallIcons, picture > 0 ? picture - 1 : -1);
}

// Counts from 1 like SmallPicture, with the same fallback to the first symbol, but reads the full
// size images.
QImage SymbolSetInForce::LargePicture(int32_t picture) const {
    return EntryOf(&SymbolSet::imlIcons, picture > 0 ? picture - 1 : -1);
}

}  // namespace ktv
