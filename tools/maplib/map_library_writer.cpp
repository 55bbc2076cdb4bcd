// The map library writer.
#include "tools/maplib/map_library_writer.h"

#include <cmath>
#include <fstream>

namespace maplib {
namespace {

// Set in a category's feature_mask, this bit makes WriteCategoryBlock write the prototype's
// geometry as vertices instead of as the template. It names no field, so WriteFeature clears it
// before it picks the fields.
constexpr uint16_t kKnown = 0x8000;
// The bytes WriteLibrary puts before the descriptor: four U16, four U32 and one U16, so 8 + 16 + 2
// = 26. A field added there must be counted here, or the size check at its end throws.
constexpr uint32_t kHeaderSize = 26;
// The descriptor has a row for each of these, filled or not. Section 4 gets no data and is listed
// with extent 0, which keeps the later sections at their numbers.
constexpr uint32_t kSectionCount = 12;
// The readers take a library whose named lists name at most this many
// category indexes each, and no part of one with a longer list.
constexpr size_t kNamedListIndexes = 1000;

// Turns a broken rule of the format into a WriteError, so a caller gets either complete bytes or
// an exception.
void Check(bool condition, const char* what) {
    if (!condition) {
        throw WriteError(what);
    }
}

// Rounds halves away from zero: 2.5 becomes 3.0 and -2.5 becomes -3.0 before the cast, which then
// cuts the fraction towards zero.
int32_t Round(double v) {
    const double rounded = v >= 0 ? v + 0.5 : v - 0.5;
    // Outside int32's range (or not a number) the cast would be undefined.
    Check(rounded > INT32_MIN - 1.0 && rounded < INT32_MAX + 1.0, "a fixed value is out of range");
    return static_cast<int32_t>(rounded);
}

}  // namespace

// Keeps the low 8 bits and drops the rest without an error. The wider writers depend on that when
// they pass a whole value and then its shifted remainder.
void Bytes::U8(uint32_t v) {
    data.push_back(static_cast<uint8_t>(v));
}
// Low byte first, so 0x1234 goes out as 34 12; U24 and U32 build on this and share the order.
void Bytes::U16(uint32_t v) {
    U8(v);
    U8(v >> 8);
}
// The top byte would be lost silently without the check, since U8 cuts what it is given.
void Bytes::U24(uint32_t v) {
    Check(v < (1u << 24), "a 24-bit value is too large");
    U16(v);
    U8(v >> 16);
}
void Bytes::U32(uint32_t v) {
    U16(v);
    U16(v >> 16);
}
// Values up to 254 take one byte. 0xFF is the escape for a full 16-bit value, so 255 itself needs
// three bytes: FF FF 00.
void Bytes::CompactU16(uint32_t v) {
    Check(v <= 0xFFFF, "a compact 16-bit value is too large");
    if (v < 0xFF) {
        U8(v);
    } else {
        U8(0xFF);
        U16(v);
    }
}
// The lowest set bit of the first byte tells the length: bit 0 for one byte, bit 1 for two, bit 2
// for three, none of these for four. For example 5 becomes 0B, and 200 becomes 200 * 4 + 2 =
// 0x0322, written as 22 03.
void Bytes::CompactU32(uint32_t v) {
    if (v < (1u << 7)) {
        U8(v << 1 | 1);
    } else if (v < (1u << 14)) {
        U16(v << 2 | 2);
    } else if (v < (1u << 21)) {
        // 21 bits of value and 3 of tag fill exactly 24 bits, which go out as a U16 and a U8.
        const uint32_t raw = v << 3 | 4;
        U16(raw);
        U8(raw >> 16);
    } else {
        // Three low bits must stay zero as the tag of the four-byte form, which leaves 29 bits for
        // the value.
        Check(v < (1u << 29), "a compact 32-bit value is too large");
        U32(v << 3);
    }
}
// Uses the length tags of CompactU32 on the two's complement value. The bits cut off at the top
// are copies of the sign, so a reader gets the value back by sign extension: -1 becomes FF, and
// -100 becomes 0xFE72, written as 72 FE. Each range is half that of the unsigned form because one
// bit holds the sign.
void Bytes::CompactI32(int32_t v) {
    const auto raw = static_cast<uint32_t>(v);
    if (v >= -64 && v < 64) {
        U8(raw << 1 | 1);
    } else if (v >= -8192 && v < 8192) {
        U16(raw << 2 | 2);
    } else if (v >= -(1 << 20) && v < (1 << 20)) {
        const uint32_t shifted = raw << 3 | 4;
        U16(shifted);
        U8(shifted >> 16);
    } else {
        Check(v >= -(1 << 28) && v < (1 << 28), "a compact signed 32-bit value is too large");
        U32(raw << 3);
    }
}
// The byte 0x80 is the escape for a full 16-bit value, so -128, which would look the same, takes
// the long form: 80 80 FF. The vertex writers send their coordinate differences through here, so
// neighbouring vertices too far apart end in a WriteError.
void Bytes::CompactI16(int32_t v) {
    Check(v >= -32768 && v <= 32767, "a compact signed 16-bit value is too large");
    if (v >= -127 && v <= 127) {
        U8(static_cast<uint32_t>(v) & 0xFF);
    } else {
        U8(0x80);
        U16(static_cast<uint32_t>(v) & 0xFFFF);
    }
}
// Does not return. The message quotes at most 40 bytes of the text but gives its full length, so a
// huge text stays readable in the error.
void Bytes::TextTooLong(const std::string& text, const std::string& what) {
    constexpr size_t kShown = 40;
    throw WriteError("a map text is " + std::to_string(kTextLimit) + " bytes or longer: " + what + ": \"" +
                     text.substr(0, kShown) + (text.size() > kShown ? "..." : "") + "\" (" +
                     std::to_string(text.size()) + " bytes)");
}
// The length counts bytes, not characters, and no terminator follows. This function does not
// compare the text with kTextLimit.
void Bytes::PutText(const std::string& text) {
    CompactU16(static_cast<uint32_t>(text.size()));
    data.insert(data.end(), text.begin(), text.end());
}
// Longitude goes first, the reverse of the lat, lon order in which a Position is initialised.
void Bytes::Point(Position p) {
    U32(static_cast<uint32_t>(p.lon));
    U32(static_cast<uint32_t>(p.lat));
}
// Fixed point with 8 fraction bits: 1.5 is stored as 384. Negative values go out in two's
// complement, and Round throws when the scaled value leaves int32.
void Bytes::Fixed24x8(double v) {
    U32(static_cast<uint32_t>(Round(v * 256.0)));
}
// Holds values from 0 to just under 65536, because 24 bits less 8 fraction bits leave 16 for the
// whole part.
void Bytes::Fixed24(double v) {
    const int32_t raw = Round(v * 256.0);
    Check(raw >= 0 && raw < (1 << 24), "a short fixed value is out of range");
    U24(static_cast<uint32_t>(raw));
}
// The vertex writers pass the difference between neighbouring values, so the values along a line
// or ring must not fall; a drop that rounds to -1/256 or lower throws. The upper bound comes from
// CompactU32: 2^29 / 256 = 2097152.
void Bytes::CompactFixed(double v) {
    const int32_t raw = Round(v * 256.0);
    Check(raw >= 0, "a compact fixed value is negative");
    CompactU32(static_cast<uint32_t>(raw));
}
// The bound is 2^40. The fraction is cut, not rounded, and the fifth byte holds bits 32 to 39.
// Not-a-number fails the check, so the cast stays defined.
void Bytes::Value40(double v) {
    Check(v >= 0 && v < 1099511627776.0, "a 40-bit value is out of range");
    const auto whole = static_cast<uint64_t>(v);
    U32(static_cast<uint32_t>(whole));
    U8(static_cast<uint32_t>(whole >> 32));
}
void Bytes::Append(const Bytes& other) {
    Append(other.data);
}
// `other` must not be this object's own data, since a vector cannot insert a range of itself.
void Bytes::Append(const std::vector<uint8_t>& other) {
    data.insert(data.end(), other.begin(), other.end());
}

namespace {

// Rules and style parts pass the same bits twice. A category's prototype and a geometry template
// pass two different sets: first the mask for the records that use them, then the fields that
// follow right here.
void WriteHeader(Bytes& b, uint32_t a, uint32_t fields) {
    b.U32(a);
    b.U32(fields);
}

// The kind sits in the high four bits and the span in the low four. A low part of 15 means that
// the span follows in its own byte, so a span of exactly 15 needs it too: kind 1 with span 20
// gives 1F 14.
void WriteSegment(Bytes& b, const Segment& segment) {
    if (segment.span >= 15) {
        b.U8(static_cast<uint32_t>(segment.kind) << 4 | 15);
        b.U8(segment.span);
    } else {
        b.U8(static_cast<uint32_t>(segment.kind) << 4 | segment.span);
    }
    // The kind decides which of the two arrays is stored; a kind outside 1 to 8 has no numbers
    // after its span. No count is written, so the kind alone tells a reader what to expect.
    switch (segment.kind) {
        case 1:
        case 2:
        case 3:
        case 8:
            for (int32_t v : segment.second) b.CompactI32(v);
            break;
        case 4:
        case 5:
        case 6:
        case 7:
            for (int32_t v : segment.first) b.CompactI32(v);
            break;
        default:
            break;
    }
}

// The fields of a geometry template record (or of a ring's first vertex).
void WriteGeometryFields(Bytes& b, const GeometryTemplate& g, uint32_t fields) {
    // The fields follow in the order of their bits, without tags or lengths, so a reader finds
    // each one only by walking the same bits in the same order. WriteRings repeats this order by
    // hand for its later vertices.
    if (fields & 0x01) b.Point(g.position);
    if (fields & 0x02) b.Fixed24x8(g.value);
    if (fields & 0x04) b.U8(g.byte_a);
    if (fields & 0x08) b.U8(g.byte_b);
    if (fields & 0x10) b.U16(g.scale);
    if (fields & 0x20) WriteSegment(b, g.segment);
}

// The mask is stored beside the fields because the two can differ: WriteVertices and WriteRings
// test the mask for each vertex, while the fields say which of the template's own values follow
// here.
void WriteGeometryTemplate(Bytes& b, const GeometryTemplate& g) {
    WriteHeader(b, g.mask, g.fields);
    WriteGeometryFields(b, g, g.fields);
}

// Integer division cuts towards zero, so 1009 at scale 10 is stored as 100, and so is 1000. The
// scale must not be zero.
Position Stored(Position p, uint16_t scale) {
    return {p.lat / scale, p.lon / scale};
}

// Segment records in the order the reader's countdown asks for them.
class SegmentQueue {
public:
    // Keeps a reference, so the vector must outlive the queue.
    explicit SegmentQueue(const std::vector<Segment>& segments) : segments_(segments) {}
    // Once the list is used up it hands out a default segment instead of failing, so a short list
    // still gives a record wherever the countdown asks for one.
    const Segment& Next() {
        static const Segment none;
        return next_ < segments_.size() ? segments_[next_++] : none;
    }

private:
    const std::vector<Segment>& segments_;
    size_t next_ = 0;
};

// Vertices with the mask known: `count` says whether a compact count leads.
void WriteVertices(Bytes& b, const Vertices& v, uint16_t mask, uint16_t scale, bool count) {
    const size_t n = v.positions.size();
    if (count) {
        b.CompactU32(static_cast<uint32_t>(n));
    }
    if (n == 0 || mask == 0) {
        return;
    }
    SegmentQueue segments(v.segments);
    uint32_t countdown = 0;
    Position previous;
    for (size_t i = 0; i < n; ++i) {
        // Positions are scaled before they are subtracted, so the cut-off remainders do not add
        // up. At scale 10, longitudes 0, 15 and 30 are stored as 0, 1 and 3; the differences 1 and
        // 2 lead back to 3.
        const Position p = Stored(v.positions[i], scale);
        if (i == 0) {
            if (mask & 0x01) b.Point(p);
            // at() makes a list shorter than the positions throw std::out_of_range; the same holds
            // for the values and bytes of the later vertices.
            if (mask & 0x02) b.Fixed24x8(v.values.at(0));
        } else {
            if (mask & 0x01) {
                b.CompactI16(p.lon - previous.lon);
                b.CompactI16(p.lat - previous.lat);
            }
            if (mask & 0x02) b.CompactFixed(v.values.at(i) - v.values.at(i - 1));
        }
        previous = p;
        if (mask & 0x04) b.U8(static_cast<uint8_t>(v.bytes_a.at(i)));
        if (mask & 0x08) b.U8(v.bytes_b.at(i));
        if (mask & 0x20) {
            // A record's span is the number of vertices until the next record. With spans of 2 and
            // 7 vertices, records go out at vertices 0, 2 and 4; vertex 5 is too near the end to
            // start one. A span of 0 leaves the countdown at 0, and no further record is written.
            if (i == 0) {
                const Segment& s = segments.Next();
                WriteSegment(b, s);
                countdown = s.span;
            } else if (i + 2 < n && countdown > 0) {
                if (--countdown == 0) {
                    const Segment& s = segments.Next();
                    WriteSegment(b, s);
                    countdown = s.span;
                }
            }
        }
    }
}

// Each ring stands alone: its first vertex carries every masked field in full and its segments,
// scales and differences start afresh. An empty ring is just a count of zero.
void WriteRings(Bytes& b, const std::vector<Vertices>& rings, const GeometryTemplate& g) {
    const uint16_t mask = g.mask;
    b.CompactU32(static_cast<uint32_t>(rings.size()));
    for (const Vertices& ring : rings) {
        const size_t n = ring.positions.size();
        b.CompactU32(static_cast<uint32_t>(n));
        if (n == 0) {
            continue;
        }
        SegmentQueue segments(ring.segments);
        size_t next_scale = 0;
        uint16_t scale = g.scale;
        GeometryTemplate first = g;
        // The first scale must be taken before the first position is divided by it. Without bit
        // 0x10 the whole ring uses the template's scale, and no scale is written per vertex.
        if (mask & 0x10) {
            scale = ring.scales.empty() ? g.scale : ring.scales[next_scale++];
            first.scale = scale;
        }
        first.position = Stored(ring.positions[0], scale);
        if (mask & 0x02) first.value = ring.values.at(0);
        if (mask & 0x04) first.byte_a = static_cast<uint8_t>(ring.bytes_a.at(0));
        if (mask & 0x08) first.byte_b = ring.bytes_b.at(0);
        // Taking the first record from the queue here leaves the second one for the countdown
        // below, which starts at this record's span.
        if (mask & 0x20) first.segment = segments.Next();
        WriteGeometryFields(b, first, mask);
        uint32_t countdown = (mask & 0x20) ? first.segment.span : 0;
        Position previous = ring.positions[0];
        for (size_t i = 1; i < n; ++i) {
            uint16_t next = scale;
            if (mask & 0x10) {
                // When the list of scales runs out, the last scale is repeated, so a ring may name
                // fewer scales than it has vertices.
                next = next_scale < ring.scales.size() ? ring.scales[next_scale++] : scale;
            }
            // A vertex's difference is in the units of the scale it carries.
            const Position p = ring.positions[i];
            if (mask & 0x01) {
                // The difference is taken in full units and then divided by this vertex's own
                // scale: from 1000 to 1100 at scale 20 gives 5.
                b.CompactI16((p.lon - previous.lon) / next);
                b.CompactI16((p.lat - previous.lat) / next);
            }
            if (mask & 0x02) b.CompactFixed(ring.values.at(i) - ring.values.at(i - 1));
            if (mask & 0x04) b.U8(static_cast<uint8_t>(ring.bytes_a.at(i)));
            if (mask & 0x08) b.U8(ring.bytes_b.at(i));
            if (mask & 0x10) b.U16(next);
            // A new record may still start at the last vertex but one, one vertex later than
            // WriteVertices allows. With 4 vertices and a first span of 2, the ring writes a
            // second record at vertex 2, while a line does not.
            if ((mask & 0x20) && i + 1 < n && countdown > 0) {
                if (--countdown == 0) {
                    const Segment& s = segments.Next();
                    WriteSegment(b, s);
                    countdown = s.span;
                }
            }
            scale = next;
            previous = p;
        }
    }
}

// The bits run from low to high in the order written; a field whose bit is clear leaves no trace
// in the bytes. The members' values for clear bits are ignored.
void WriteDrawStyle(Bytes& b, const DrawStyle& d, uint32_t f) {
    if (f & 0x01) b.U8(d.width_mode);
    if (f & 0x02) b.U16(d.width);
    if (f & 0x04) b.U16(d.minimum_width);
    if (f & 0x08) b.U16(d.reduction);
    if (f & 0x10) b.U8(d.color);
    if (f & 0x20) b.U32(d.pattern);
    if (f & 0x40) b.U8(d.pattern_length);
    if (f & 0x80) b.U8(d.tick_mode);
}

// Each WritePart overload puts the part's bits in both header words. WriteRules picks the overload
// by the type of its rule's part, so a new kind of rule needs an overload of its own.
void WritePart(Bytes& b, const DrawStyle& d) {
    WriteHeader(b, d.fields, d.fields);
    WriteDrawStyle(b, d, d.fields);
}

void WritePart(Bytes& b, const PointSymbol& p) {
    const uint32_t f = p.fields;
    WriteHeader(b, f, f);
    if (f & 0x001) b.U8(p.minimum_level);
    if (f & 0x002) b.U16(p.font_size);
    if (f & 0x004) b.U8(p.unknown_4);
    if (f & 0x008) b.U8(p.label_flags);
    if (f & 0x010) b.U8(p.text_color);
    if (f & 0x020) b.U8(p.text_background);
    // One bit covers both components of an offset. The cast keeps a negative offset as two's
    // complement: -3 goes out as FD FF.
    if (f & 0x040) {
        b.U16(static_cast<uint16_t>(p.symbol_offset[0]));
        b.U16(static_cast<uint16_t>(p.symbol_offset[1]));
    }
    if (f & 0x080) {
        b.U16(static_cast<uint16_t>(p.label_offset[0]));
        b.U16(static_cast<uint16_t>(p.label_offset[1]));
    }
    if (f & 0x100) b.U16(p.symbol);
    if (f & 0x200) b.U8(p.unknown_200);
    if (f & 0x400) b.Point(p.symbol_offset_map);
    if (f & 0x800) b.Point(p.label_offset_map);
}

void WritePart(Bytes& b, const AreaFill& a) {
    const uint32_t f = a.fields;
    WriteHeader(b, f, f);
    if (f & 0x1) b.U8(a.fill_color);
    // The outline is a complete part inside the fill, with its own header and its own field bits.
    if (f & 0x2) WritePart(b, a.outline);
    if (f & 0x4) b.CompactU32(a.pattern);
}

// Rules always carry their own header: they are new records when read.
template <typename Part>
void WriteRules(Bytes& b, const std::vector<Rule<Part>>& rules) {
    b.CompactU32(static_cast<uint32_t>(rules.size()));
    for (const Rule<Part>& rule : rules) {
        WriteHeader(b, rule.fields, rule.fields);
        if (rule.fields & 0x1) b.Fixed24x8(rule.upper_scale);
        if (rule.fields & 0x2) b.Fixed24x8(rule.lower_scale);
        if (rule.fields & 0x4) b.U8(rule.level);
        if (rule.fields & 0x8) WritePart(b, rule.part);
    }
}

// Both the count and the values are compact, so a value of 2^29 or more throws.
void WriteU32List(Bytes& b, const std::vector<uint32_t>& values) {
    b.CompactU32(static_cast<uint32_t>(values.size()));
    for (uint32_t v : values) b.CompactU32(v);
}

// A category as an error names it: its major and minor names, each cut
// short where it is long.
std::string CategoryName(const Category& c) {
    // Cuts by bytes, so the result stays short enough to stand in front of the rest of an error
    // message.
    const auto shown = [](const std::string& name) { return name.size() <= 40 ? name : name.substr(0, 40) + "..."; };
    return "category \"" + shown(c.major) + "\" \"" + shown(c.minor) + "\"";
}

// The category is needed here just to name the feature in an error; it does not change the bytes.
void WriteLabel(Bytes& b, const Category& c, const Label& label) {
    b.Text(label.text1, [&] { return "the first label text of a feature of " + CategoryName(c); });
    b.Text(label.text2, [&] { return "the second label text of a feature of " + CategoryName(c); });
    b.CompactU32(label.value1);
    b.CompactU32(label.value2);
    b.CompactU32(static_cast<uint32_t>(label.exits.size()));
    for (const ExitEntry& exit : label.exits) {
        WriteU32List(b, exit.first);
        // The kind and value stand between the two lists, each of which has its own count. Nothing
        // gives the size of an exit entry, so a reader has to go through all of it to reach the
        // next.
        b.U8(exit.kind);
        b.CompactU32(exit.value);
        WriteU32List(b, exit.second);
        b.CompactU32(exit.symbol);
    }
}

// The fields of `f` named by `bits`; `known` false writes a prototype, whose
// geometry fields hold the category's geometry template.
void WriteFields(Bytes& b, const Category& c, const Feature& f, uint32_t bits, bool known) {
    const GeometryTemplate& g = c.geometry;
    const auto feature_name = [&] { return (known ? "the name of a feature of " : "the name of the prototype of ") +
                                           CategoryName(c); };
    // A bit means different things in different classes: 0x008 is the vertices of a point but the
    // measure of a line. The order of the lines within a class is the order in the file, and a
    // class other than these three writes nothing.
    switch (c.klass) {
        case kPoint:
            if (bits & 0x001) b.Text(f.name, feature_name);
            if (bits & 0x002) b.CompactU32(f.symbol);
            if (bits & 0x004) WriteRules(b, f.point_rules);
            if (bits & 0x008) {
                if (known) WriteVertices(b, f.vertices, g.mask, g.scale, true);
                else WriteGeometryTemplate(b, g);
            }
            if (bits & 0x010) {
                // No count precedes `single`, so a reader cannot learn from the bytes how many
                // positions there are.
                if (known) WriteVertices(b, f.single, g.mask, g.scale, false);
                else WriteGeometryTemplate(b, g);
            }
            if (bits & 0x020) b.CompactU32(f.label_number);
            if (bits & 0x040) b.CompactU32(f.value);
            if (bits & 0x080) {
                b.CompactU32(f.details.value1);
                b.Value40(f.details.value40);
                b.CompactU32(f.details.value2);
                b.CompactI32(f.details.value3);
                b.CompactU32(f.details.value4);
            }
            if (bits & 0x100) WriteLabel(b, c, f.label);
            // This bit stores just the first index and the next one the whole list with its count.
            // The first form needs a list that is not empty, since at(0) throws otherwise.
            if (bits & 0x200) b.CompactU32(f.text_indexes.at(0));
            if (bits & 0x400) WriteU32List(b, f.text_indexes);
            break;
        case kLine:
            if (bits & 0x001) b.Text(f.name, feature_name);
            if (bits & 0x002) b.CompactU32(f.road_name);
            if (bits & 0x004) WriteU32List(b, f.road_names);
            if (bits & 0x008) b.Fixed24(f.measure);
            if (bits & 0x010) WriteRules(b, f.line_rules);
            if (bits & 0x020) {
                if (known) WriteVertices(b, f.vertices, g.mask, g.scale, true);
                else WriteGeometryTemplate(b, g);
            }
            // The pair wins over the single value: with both bits set, the single value is not
            // written.
            if (bits & 0x080) {
                b.CompactU32(f.value_pair[0]);
                b.CompactU32(f.value_pair[1]);
            } else if (bits & 0x040) {
                b.CompactU32(f.value);
            }
            if (bits & 0x100) b.CompactU32(f.text_indexes.at(0));
            if (bits & 0x200) WriteU32List(b, f.text_indexes);
            break;
        case kArea:
            if (bits & 0x01) b.Text(f.name, feature_name);
            if (bits & 0x02) WriteRules(b, f.area_rules);
            if (bits & 0x04) {
                if (known) WriteRings(b, f.rings, g);
                else WriteGeometryTemplate(b, g);
            }
            if (bits & 0x08) b.Fixed24(f.measure);
            if (bits & 0x10) b.CompactU32(f.value);
            break;
        default:
            break;
    }
}

// The bits of a class that hold its geometry.
uint16_t GeometryBits(uint16_t klass) {
    switch (klass) {
        case kPoint:
            return 0x018;
        case kLine:
            return 0x020;
        case kArea:
            return 0x04;
        default:
            return 0;
    }
}

}  // namespace

Bytes WriteCategoryBlock(const Category& c) {
    Bytes b;
    // A raw block is copied as it is and the category's other fields are ignored here. They still
    // matter elsewhere: WriteFeature goes by klass, feature_mask and geometry for features that
    // have no raw bytes.
    if (!c.raw_block.empty()) {
        b.Append(c.raw_block);
        return b;
    }
    b.U16(c.klass);
    b.Text(c.major, [&] { return "the major name of " + CategoryName(c); });
    b.Text(c.minor, [&] { return "the minor name of " + CategoryName(c); });
    b.Fixed24x8(c.upper_scale);
    b.Fixed24x8(c.lower_scale);
    b.U16(c.layer);
    b.U16(c.second_layer);
    b.U16(0);
    b.U8(c.levels);
    b.U8(c.flags);
    // The three classes must have consecutive numbers for this range test. For another class the
    // block ends after the flags.
    if (c.klass >= kPoint && c.klass <= kArea) {
        // The prototype learns the geometry mask only from its own geometry
        // field, so it carries that field whenever its features do.
        const uint32_t fields = c.prototype_fields | (c.feature_mask & GeometryBits(c.klass));
        // For a line with feature_mask 0x021 and prototype_fields 0x001, the fields become 0x001 |
        // (0x021 & 0x020) = 0x021. The mask in the first word keeps its kKnown bit.
        WriteHeader(b, c.feature_mask, fields);
        WriteFields(b, c, c.prototype, fields, (c.feature_mask & kKnown) != 0);
    }
    return b;
}

// The record holds neither its size nor its field bits, so it can be read only together with its
// category. Callers therefore store the category index beside each offset or size. Raw bytes are
// copied unchecked and have to fit that category's mask.
Bytes WriteFeature(const Category& c, const Feature& f) {
    Bytes b;
    if (!f.raw.empty()) {
        b.Append(f.raw);
        return b;
    }
    WriteFields(b, c, f, c.feature_mask & static_cast<uint16_t>(~kKnown), true);
    return b;
}

// Calls itself for nested regions, whose bytes take the place that an entry's features would have.
// All offsets are relative to the cell or region they belong to, so a finished region can be
// placed anywhere without changes.
Bytes WriteRegion(const Region& region, const std::vector<Category>& categories) {
    Check(region.cells.size() == static_cast<size_t>(region.columns) * region.rows,
          "a region needs columns x rows cells");
    // Per cell its category list (count and entries) followed by the entries'
    // data; the cell table gives the list's size, not counting the data.
    std::vector<Bytes> lists;
    std::vector<uint32_t> list_sizes;
    for (const Cell& cell : region.cells) {
        Bytes data;
        struct Placed {
            uint16_t category;
            uint32_t offset;
            uint32_t size;
        };
        std::vector<Placed> placed;
        for (const CellEntry& entry : cell.entries) {
            // Must come before the index is used on `categories` for the features below; a nested
            // region checks its own entries again.
            Check(entry.category < categories.size(), "a cell entry names no category");
            Bytes entry_data;
            // An entry is either a nested region or features: when `nested` is set, the entry's
            // own features are not written.
            if (entry.nested) {
                entry_data = WriteRegion(*entry.nested, categories);
            } else {
                for (const Feature& feature : entry.features) {
                    entry_data.Append(WriteFeature(categories[entry.category], feature));
                }
            }
            // The offset counts from the start of the cell's data and so has to be taken before
            // the entry is appended. Entries of 30 and 12 bytes get the offsets 0 and 30.
            placed.push_back({entry.category, data.Size(), entry_data.Size()});
            data.Append(entry_data);
        }
        Bytes list;
        // An empty cell gets no list at all, not a list with count 0, which would take one byte.
        // Its size of 0 is what marks it in the cell table.
        if (!cell.entries.empty()) {
            list.CompactU32(static_cast<uint32_t>(placed.size()));
            for (const Placed& p : placed) {
                list.CompactU32(p.category);
                list.CompactU32(p.offset);
                list.CompactU32(p.size);
            }
        }
        // The size has to be taken before the data is appended, because the table gives the length
        // of the list alone.
        list_sizes.push_back(list.Size());
        list.Append(data);
        lists.push_back(std::move(list));
    }
    Bytes b;
    b.Point(region.origin);
    b.Point(region.cell_size);
    b.U16(region.columns);
    b.U16(region.rows);
    b.CompactU32(static_cast<uint32_t>(lists.size()));
    uint32_t offset = 0;
    for (size_t c = 0; c < lists.size(); ++c) {
        // Offsets count from the end of the cell table. An empty cell gets 0 instead of the
        // running offset: cells of 10, 0 and 20 bytes in all get the offsets 0, 0 and 10.
        b.CompactU32(list_sizes[c] == 0 ? 0 : offset);
        b.CompactU32(list_sizes[c]);
        // Moves past list and data together, although the table row gives only the list's size.
        offset += lists[c].Size();
    }
    for (const Bytes& list : lists) {
        b.Append(list);
    }
    return b;
}

// The profile blocks are encoded first because the table in front of them needs their sizes. The
// region arrives already encoded and is appended last.
Bytes WriteMapRecord(const Map& map, const Bytes& region, const std::function<std::string()>& text_name) {
    std::vector<Bytes> blocks;
    for (const MapProfile& profile : map.profiles) {
        Bytes block;
        block.Fixed24x8(profile.extended_max_scale);
        block.Fixed24x8(profile.normal_max_scale);
        block.Fixed24x8(profile.normal_min_scale);
        block.Fixed24x8(profile.extended_min_scale);
        block.CompactU32(static_cast<uint32_t>(profile.layers.size()));
        for (const MapLayer& layer : profile.layers) {
            block.U16(layer.code);
            block.U8(layer.levels);
        }
        blocks.push_back(std::move(block));
    }
    Bytes r;
    r.U8(map.type);
    r.U8(map.source);
    r.U8(map.overlay);
    r.Point(map.south_west);
    r.Point(map.north_east);
    r.U16(map.resolution);
    r.Text(map.text, text_name);
    r.CompactU32(static_cast<uint32_t>(blocks.size()));
    uint32_t offset = 0;
    for (const Bytes& block : blocks) {
        // Offsets count from the end of the outline, where the first block starts.
        r.U32(offset);
        r.U32(0);
        offset += block.Size();
    }
    // After the loop the offset is the total size of the blocks, which is just where the region
    // begins, counted from the same base.
    r.CompactU32(offset);
    r.CompactU32(0);
    r.CompactU32(static_cast<uint32_t>(map.outline.size()));
    for (Position p : map.outline)
        r.Point(p);
    for (const Bytes& block : blocks)
        r.Append(block);
    r.Append(region);
    return r;
}

namespace {

// A category or fill-pattern table: u8, u32 count, entries, then the data
// with offsets from the end of the table.
template <typename Entry, typename Encode>
Bytes WriteEntryTable(const std::vector<Entry>& entries, size_t profile_count, Encode encode) {
    std::vector<Bytes> blocks;
    for (const Entry& e : entries) {
        blocks.push_back(encode(e));
    }
    Bytes b;
    b.U8(0);
    b.U32(static_cast<uint32_t>(entries.size()));
    uint32_t offset = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        b.Text(entries[i].table_name_or_name(), [&] { return "the table name of entry " + std::to_string(i); });
        const size_t pairs = entries[i].profile_pairs < 0 ? profile_count : static_cast<size_t>(entries[i].profile_pairs);
        b.U32(static_cast<uint32_t>(pairs));
        for (size_t p = 0; p < pairs; ++p) {
            b.U32(offset);
            b.U32(blocks[i].Size());
        }
        // Advances once per entry, outside the loop over the pairs, because the pairs share the
        // block.
        offset += blocks[i].Size();
    }
    for (const Bytes& block : blocks) {
        b.Append(block);
    }
    return b;
}

// CategoryRow and PatternRow give WriteEntryTable the same two members for both kinds of entry.
// They point into the caller's vectors and must not outlive them.
struct CategoryRow {
    const Category* c;
    int32_t profile_pairs;
    const std::string& table_name_or_name() const { return c->table_name; }
};
struct PatternRow {
    const FillPattern* p;
    int32_t profile_pairs;
    const std::string& table_name_or_name() const { return p->name; }
};

Bytes WriteCategories(const std::vector<Category>& categories, size_t profiles) {
    std::vector<CategoryRow> rows;
    for (const Category& c : categories) rows.push_back({&c, c.profile_pairs});
    return WriteEntryTable(rows, profiles, [](const CategoryRow& r) { return WriteCategoryBlock(*r.c); });
}

Bytes WritePatterns(const std::vector<FillPattern>& patterns, size_t profiles) {
    std::vector<PatternRow> rows;
    for (const FillPattern& p : patterns) rows.push_back({&p, p.profile_pairs});
    return WriteEntryTable(rows, profiles, [](const PatternRow& r) {
        const FillPattern& p = *r.p;
        Bytes b;
        b.U8(p.kind);
        b.U16(p.width);
        b.U16(p.height);
        b.U16(p.centre_x);
        b.U16(p.centre_y);
        b.U8(0);
        // Patterns of these two kinds carry pixels, one byte each, and must have exactly width x
        // height of them; the size is not stored apart from those two numbers. For other kinds the
        // pixels are left out without a check.
        if (p.kind == 0 || p.kind == 128) {
            Check(p.pixels.size() == static_cast<size_t>(p.width) * p.height, "a fill pattern needs width x height pixels");
            b.Append(p.pixels);
        }
        return b;
    });
}

// The number of profiles also sets the default number of pairs in the category and pattern tables,
// so all three have to be written from the same list.
Bytes WriteProfiles(const std::vector<DisplayProfile>& profiles) {
    Bytes b;
    b.CompactU32(static_cast<uint32_t>(profiles.size()));
    for (const DisplayProfile& p : profiles) {
        b.U16(p.width);
        b.U16(p.height);
        b.U8(p.kind);
        b.U16(p.colors);
    }
    return b;
}

Bytes WriteMaps(const std::vector<Map>& maps, const std::vector<Category>& categories) {
    std::vector<Bytes> records;
    for (const Map& map : maps) {
        const size_t number = records.size();
        // Map numbers in errors count from 0, in the order of the list.
        records.push_back(WriteMapRecord(map, WriteRegion(map.root, categories),
                                         [number] { return "the text of map " + std::to_string(number); }));
    }
    Bytes b;
    b.CompactU32(static_cast<uint32_t>(records.size()));
    uint32_t offset = 0;
    for (const Bytes& r : records) {
        // Offsets count from the end of this table. They are compact, so each must stay below
        // 2^29, unlike the U32 offsets of WriteOffsetTable.
        b.CompactU32(offset);
        b.CompactU32(0);
        offset += r.Size();
    }
    for (const Bytes& r : records) b.Append(r);
    return b;
}

// {compact count, count x u32 offset, items}; offsets from the table's end.
Bytes WriteOffsetTable(const std::vector<Bytes>& items) {
    Bytes b;
    b.CompactU32(static_cast<uint32_t>(items.size()));
    uint32_t offset = 0;
    for (const Bytes& item : items) {
        b.U32(offset);
        offset += item.Size();
    }
    for (const Bytes& item : items) b.Append(item);
    return b;
}

// A text of a list, `what` the list.
Bytes TextItem(const std::string& text, const char* what, size_t index) {
    Bytes b;
    b.Text(text, [&] { return std::string(what) + " " + std::to_string(index); });
    return b;
}

}  // namespace

// The trailing area is built first, since sections 5, 6 and 11 store offsets into it. The sections
// come next, then the descriptor, which needs their sizes, and finally the header, which needs the
// sizes of everything else. The file itself runs the other way: header, descriptor, sections,
// trailing area.
std::vector<uint8_t> WriteLibrary(const Library& library) {
    // Features are encoded against this table and their category indexes refer to it, while
    // section 1 still holds the library's own categories. A table set by the caller must stay
    // alive during the call and be the one used to read the features.
    const std::vector<Category>& feature_categories =
        library.feature_categories != nullptr ? *library.feature_categories : library.categories;

    // The trailing text area: road-name records.
    Bytes trailing;
    // The line features of the road names come first, so that each record
    // can name its parts by offset.
    std::vector<std::vector<uint32_t>> part_offsets(library.road_names.size());
    for (size_t r = 0; r < library.road_names.size(); ++r) {
        for (const RoadNamePart& part : library.road_names[r].parts) {
            Check(part.category < feature_categories.size(), "road-name part category");
            // The offset has to be noted before the record is appended, as the record starts at
            // the current end. The same order holds for the named lists and address points below.
            part_offsets[r].push_back(trailing.Size());
            trailing.Append(WriteFeature(feature_categories[part.category], part.feature));
        }
    }
    std::vector<uint32_t> road_offsets;
    for (size_t r = 0; r < library.road_names.size(); ++r) {
        const RoadName& road = library.road_names[r];
        road_offsets.push_back(trailing.Size());
        trailing.Text(road.first, [&] { return "the first part of road name " + std::to_string(r); });
        trailing.Text(road.second, [&] { return "the second part of road name " + std::to_string(r); });
        // Two numbers of four bits share a byte: prefix 2 and suffix 3 give 0x23. Higher bits of
        // either one are dropped.
        trailing.U8(static_cast<uint32_t>(road.prefix) << 4 | (road.suffix & 15));
        trailing.CompactU32(static_cast<uint32_t>(road.parts.size()));
        for (size_t k = 0; k < road.parts.size(); ++k) {
            trailing.CompactU32(road.parts[k].category);
            trailing.CompactU32(part_offsets[r][k]);
            trailing.CompactU32(road.parts[k].third);
        }
    }
    // The records of the named lists' features follow the road names; their
    // offsets count from the start of the trailing area.
    std::vector<Bytes> named_indexes(library.named_lists.size());
    for (size_t l = 0; l < library.named_lists.size(); ++l) {
        for (const NamedListRecord& record : library.named_lists[l].entries) {
            Check(record.category < feature_categories.size(), "named-list record category");
            named_indexes[l].U16(record.category);
            named_indexes[l].U32(trailing.Size());
            // Before version 4 an index record has 8 bytes, the last two zero; from version 4 on
            // it has 6. A reader must know the version to step through them.
            if (library.version < 4) {
                named_indexes[l].U16(0);
            }
            trailing.Append(WriteFeature(feature_categories[record.category], record.feature));
        }
    }

    // The address points follow; their index records name them by offset.
    std::vector<Bytes> address_records;
    for (const AddressEntry& entry : library.address_index) {
        // Only the index record is kept apart, for section 11; the point's feature goes to the
        // trailing area at once.
        Bytes r;
        r.CompactU32(entry.street_slot);
        r.CompactU32(static_cast<uint32_t>(entry.points.size()));
        for (const AddressPoint& point : entry.points) {
            Check(point.category < feature_categories.size(), "address point category");
            r.U32(trailing.Size());
            r.U16(0);
            r.U16(point.category);
            trailing.Append(WriteFeature(feature_categories[point.category], point.feature));
        }
        address_records.push_back(std::move(r));
    }

    // The order in which sections are filled is free, because their offsets are worked out from
    // the finished sizes further down.
    std::vector<Bytes> sections(kSectionCount);
    sections[0] = WriteProfiles(library.profiles);
    sections[1] = WriteCategories(library.categories, library.profiles.size());
    sections[2] = WritePatterns(library.patterns, library.profiles.size());
    // Takes the feature categories, not the library's own, so that the cells' indexes are checked
    // against the table their features are encoded with.
    sections[3] = WriteMaps(library.maps, feature_categories);
    sections[5].CompactU32(static_cast<uint32_t>(road_offsets.size()));
    for (uint32_t offset : road_offsets) sections[5].U32(offset);
    {
        // `lists` collects the records of all the named lists while `entries` grows as the table,
        // and is appended after it. The offsets in the table therefore count from the table's end.
        Bytes lists;
        Bytes& entries = sections[6];
        entries.CompactU32(static_cast<uint32_t>(library.named_lists.size()));
        for (size_t l = 0; l < library.named_lists.size(); ++l) {
            const NamedList& list = library.named_lists[l];
            if (list.categories.size() > kNamedListIndexes) {
                throw WriteError("the named list \"" + list.major + (list.minor.empty() ? "" : ":" + list.minor) +
                                 "\" names " + std::to_string(list.categories.size()) +
                                 " category indexes; a library's list holds at most " +
                                 std::to_string(kNamedListIndexes));
            }
            entries.Text(list.major, [&] { return "the major name of named list " + std::to_string(l); });
            entries.Text(list.minor, [&] { return "the minor name of named list " + std::to_string(l); });
            entries.CompactU32(static_cast<uint32_t>(list.categories.size()));
            for (uint16_t c : list.categories) entries.U16(c);
            entries.CompactU32(lists.Size());
            entries.CompactU32(0);
            // With no entries given, the count and the record bytes are copied as the caller set
            // them, and nothing checks that they agree. Otherwise both come from the entries,
            // whose index records were built with the trailing area.
            if (list.entries.empty()) {
                lists.CompactU32(list.record_count);
                lists.Append(list.records);
            } else {
                lists.CompactU32(static_cast<uint32_t>(list.entries.size()));
                lists.Append(named_indexes[l]);
            }
        }
        entries.Append(lists);
    }
    {
        std::vector<Bytes> records;
        for (const FourText& record : library.four_texts) {
            Bytes r;
            for (size_t t = 0; t < record.texts.size(); ++t) {
                r.Text(record.texts[t], [&] {
                    return "text " + std::to_string(t) + " of four-text record " + std::to_string(records.size());
                });
            }
            // The value has a fixed three bytes; 2^24 or more throws.
            r.U24(record.value);
            records.push_back(std::move(r));
        }
        sections[7] = WriteOffsetTable(records);
    }
    sections[8].CompactU32(static_cast<uint32_t>(library.label_index.size()));
    // Each entry has a fixed size of six bytes, so a reader can reach any entry directly, but both
    // numbers must stay below 2^24.
    for (const LabelIndexEntry& entry : library.label_index) {
        sections[8].U24(entry.label_text);
        sections[8].U24(entry.four_text);
    }
    {
        std::vector<Bytes> texts;
        for (const std::string& text : library.label_texts) {
            texts.push_back(TextItem(text, "label text", texts.size()));
        }
        sections[9] = WriteOffsetTable(texts);
    }
    // Decides both whether sections 10 and 11 get their tables and whether the descriptor gives
    // them an extent at all. Below version 3 both sections stay empty.
    const bool tables = library.version >= 3 && !library.without_text_tables;
    if (library.version >= 3) {
        std::vector<Bytes> texts;
        for (const std::string& text : library.texts) texts.push_back(TextItem(text, "text", texts.size()));
        if (tables) {
            sections[10] = WriteOffsetTable(texts);
            // The address index and the sorted table share section 11. When there is an address
            // index, the sorted table and its data are left out.
            if (!library.address_index.empty()) {
                sections[11] = WriteOffsetTable(address_records);
            } else {
                sections[11].CompactU32(static_cast<uint32_t>(library.sorted_table.size()));
                for (uint32_t v : library.sorted_table) sections[11].U32(v);
            }
        }
        // The sorted data follows the table inside section 11. Without the tables it is written
        // alone, and the descriptor then gives the section an extent of 0 although its bytes are
        // in the file.
        if (library.address_index.empty()) {
            sections[11].Append(library.sorted_data);
        }
    }

    Bytes descriptor;
    descriptor.Text(library.name, [] { return std::string("the library's name"); });
    descriptor.Text(library.text2, [] { return std::string("the library's second text"); });
    descriptor.Text(library.text3, [] { return std::string("the library's third text"); });
    descriptor.Point(library.south_west);
    descriptor.Point(library.north_east);
    // Offsets count from the start of the section area, right after the descriptor.
    uint32_t offset = 0;
    for (uint32_t i = 0; i < kSectionCount; ++i) {
        uint32_t extent = sections[i].Size();
        if (i >= 10 && !tables) {
            extent = 0;
        } else if (i >= 10 && extent < 2) {
            // Raises just the number in the descriptor; no byte is added. An empty text table is
            // one byte long, the count, and is listed with an extent of 2.
            extent = 2;
        }
        descriptor.U32(offset);
        descriptor.U32(extent);
        // Uses the real size, not the extent given above, so that the next section's offset stays
        // right where the two differ.
        offset += sections[i].Size();
    }
    Bytes area;
    for (const Bytes& section : sections) area.Append(section);

    Bytes file;
    file.U16(0xAA55);
    file.U16(5);
    file.U16(library.version);
    file.U16(0);
    // Covers the descriptor and the sections but neither the header nor the trailing area, whose
    // size comes next. The trailing area thus starts at 26 plus this number.
    file.U32(descriptor.Size() + area.Size());
    file.U32(trailing.Size());
    file.U32(0);
    file.U32(descriptor.Size());
    file.U16(0);
    file.Append(descriptor);
    file.Append(area);
    file.Append(trailing);
    // Holds kHeaderSize to the fields written above: a field added or widened without changing the
    // constant fails here.
    Check(file.Size() == kHeaderSize + descriptor.Size() + area.Size() + trailing.Size(), "library size");
    return file.data;
}

// Uses the same encoders as sections 0 to 2 of a library, without descriptor or trailing area.
std::vector<uint8_t> WriteMasterLibrary(const MasterLibrary& master) {
    const Bytes profiles = WriteProfiles(master.profiles);
    const Bytes categories = WriteCategories(master.categories, master.profiles.size());
    const Bytes patterns = WritePatterns(master.patterns, master.profiles.size());
    // Two U16 and six U32 make 4 + 24 = 28 bytes; the number must change with the fields below.
    const uint32_t header = 28;
    Bytes file;
    file.U16(0);
    file.U16(0);
    file.U32(header);
    file.U32(0);
    // These offsets count from the start of the file, unlike those in a library's descriptor. With
    // 20 bytes of profiles the categories start at 48.
    file.U32(header + profiles.Size());
    file.U32(0);
    file.U32(header + profiles.Size() + categories.Size());
    file.U32(0);
    file.Append(profiles);
    file.Append(categories);
    file.Append(patterns);
    return file.data;
}

// A plain sequence without offsets or sizes: a reader reaches a preset only by reading those
// before it.
std::vector<uint8_t> WritePresetList(const PresetList& list) {
    Bytes b;
    b.Text(list.text1, [] { return std::string("the preset list's first text"); });
    b.Text(list.text2, [] { return std::string("the preset list's second text"); });
    b.U32(list.value);
    b.CompactU32(static_cast<uint32_t>(list.presets.size()));
    for (size_t p = 0; p < list.presets.size(); ++p) {
        const Preset& preset = list.presets[p];
        b.Text(preset.name, [&] { return "the name of preset " + std::to_string(p); });
        b.Text(preset.text, [&] { return "the text of preset " + std::to_string(p); });
        b.U32(preset.value);
        WriteU32List(b, preset.categories);
        WriteU32List(b, preset.patterns);
    }
    return b.data;
}

// Mercator on a sphere of radius kRadius, rounded to whole units. Longitude is linear and is not
// wrapped: 180 degrees gives about 19970326, and 190 simply gives more.
Position PositionFromDegrees(double lat, double lon) {
    constexpr double kRadius = 6356752.3142;
    constexpr double kPi = 3.141592653589793;
    const double rlon = lon * kPi / 180.0;
    Position p;
    p.lon = Round(rlon * kRadius);
    // The projection runs to infinity at the poles, so latitudes beyond 85 degrees are moved to 85
    // instead of failing in Round. At the equator the tangent is 1 and its logarithm 0.
    const double clamped = std::max(-85.0, std::min(85.0, lat)) * kPi / 180.0;
    p.lat = Round(kRadius * std::log(std::tan((clamped + kPi / 2) * 0.5)));
    return p;
}

// Gives one byte per character, its code point when that lies in 0x20 to 0xFF and is not '|',
// otherwise '?'. The result can be shorter than the input but not longer, and the conversion loses
// what has no such byte.
std::string TextFromUtf8(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<uint8_t>(utf8[i]);
        uint32_t code = 0;
        size_t length = 1;
        if (c < 0x80) {
            code = c;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
            // Joins the low 5 bits of the first byte with the low 6 of the second: C3 A9 gives 3 *
            // 64 + 0x29 = 0xE9. A first byte at the very end of the text has no partner and falls
            // through to '?'.
            code = (c & 0x1Fu) << 6 | (static_cast<uint8_t>(utf8[i + 1]) & 0x3Fu);
            length = 2;
        } else if ((c & 0xF0) == 0xE0) {
            // Characters of three or four bytes do not fit one byte. The code is merely set above
            // 0xFF, so that the whole character becomes a single '?'.
            code = 0xFFFF;
            length = 3;
        } else if ((c & 0xF8) == 0xF0) {
            code = 0xFFFF;
            length = 4;
        } else {
            // Reached by a continuation byte without a first byte; it is skipped alone, so reading
            // picks up again at the next byte.
            code = '?';
        }
        // '|' starts a character-set escape in the 8-bit form.
        out.push_back(code == '|' || code > 0xFF || code < 0x20 ? '?' : static_cast<char>(code));
        // May step past the end when the last character is cut short; the loop's test ends it
        // there.
        i += length;
    }
    return out;
}

// Replaces what the file held before. The one test after the write also catches a file that could
// not be opened, since the stream is then already in a failed state.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw WriteError("cannot write " + path);
    }
}

}  // namespace maplib
