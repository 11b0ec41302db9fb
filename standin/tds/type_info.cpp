/*
 * Translates column types between the engine's TypeInfo and the WireType that describes them on
 * the wire, and writes and reads that description. On the way out wire_type picks the id, length,
 * precision and scale, and encode_type_info puts down the fields that this id calls for. On the
 * way in decode_type_info fills a WireType and engine_type maps it back. The reading side accepts
 * more ids than wire_type produces, among them the fixed-size and legacy ones. The value codec
 * relies on the lengths and scales set here.
 */
#include "type_sizes.h"

#include <algorithm>

namespace standin::tds {

using namespace detail;

// The marker alone is not enough: a Text length of 0xFFFF, for instance, is an ordinary length.
// Both the id and the length have to match.
bool WireType::is_plp() const {
    return length == kPlpMarker && (id == BigVarChr || id == NVarChar || id == BigVarBin);
}

WireType wire_type(const TypeInfo& t, bool /*nullable*/) {
    // Every fixed-size type travels as its N type, so that a Null can always be sent.
    WireType w;
    // Sets id and length of a character or binary type. unit is the bytes per character and
    // unknown the length in characters used when the engine gives none. A negative length means
    // (max), but only for the three variable types.
    auto chars = [&](std::uint8_t id, int unit, int unknown) {
        w.id = id;
        if (t.length < 0 && (id == BigVarChr || id == NVarChar || id == BigVarBin))
            w.length = kPlpMarker;
        else
            w.length = static_cast<std::uint32_t>(
                std::clamp(t.length > 0 ? t.length : unknown, 1, 8000 / unit) * unit);
    };
    switch (t.type) {
    case SqlType::Int:
        w = {IntN, 4};
        break;
    case SqlType::SmallInt:
        w = {IntN, 2};
        break;
    case SqlType::TinyInt:
        w = {IntN, 1};
        break;
    case SqlType::BigInt:
        w = {IntN, 8};
        break;
    case SqlType::Bit:
        w = {BitN, 1};
        break;
    case SqlType::Float:
        w = {FltN, 8};
        break;
    case SqlType::Real:
        w = {FltN, 4};
        break;
    case SqlType::Money:
        w = {MoneyN, 8};
        break;
    case SqlType::SmallMoney:
        w = {MoneyN, 4};
        break;
    case SqlType::Decimal:
    case SqlType::Numeric: {
        // A missing precision becomes 18 and a larger one than 38 becomes 38. The scale is clamped
        // afterwards because it may not exceed the final precision.
        const int precision = t.precision > 0 ? std::min(t.precision, 38) : 18;
        w.id = t.type == SqlType::Numeric ? NumericN : DecimalN;
        w.precision = static_cast<std::uint8_t>(precision);
        w.scale = static_cast<std::uint8_t>(std::clamp(t.scale, 0, precision));
        w.length = decimal_length(precision);
        break;
    }
    case SqlType::Char:
        chars(BigChar, 1, 1);
        break;
    case SqlType::VarChar:
        chars(BigVarChr, 1, 8000);
        break;
    case SqlType::NChar:
        chars(NChar, 2, 1);
        break;
    case SqlType::NVarChar:
        chars(NVarChar, 2, 4000);
        break;
    case SqlType::Text:
        // Text and NText leave as varchar(max) and nvarchar(max), so a client sees the newer types
        // and engine_type does not turn them back into Text or NText.
        w = {BigVarChr, kPlpMarker};
        break;
    case SqlType::NText:
        w = {NVarChar, kPlpMarker};
        break;
    case SqlType::Binary:
        chars(BigBinary, 1, 1);
        break;
    case SqlType::VarBinary:
        chars(BigVarBin, 1, 8000);
        break;
    case SqlType::DateTime:
        w = {DateTimeN, 8};
        break;
    case SqlType::SmallDateTime:
        w = {DateTimeN, 4};
        break;
    case SqlType::Date:
        w = {DateN, 3};
        break;
    case SqlType::Time:
        // The length starts as 0 and is set on the next line, as it follows from the clamped
        // scale: scale 3 takes 4 bytes, scale 7 takes 5.
        w = {TimeN, 0, 0, static_cast<std::uint8_t>(std::clamp(t.scale, 0, 7))};
        w.length = time_length(w.scale);
        break;
    case SqlType::DateTime2:
        w = {DateTime2N, 0, 0, static_cast<std::uint8_t>(std::clamp(t.scale, 0, 7))};
        // Three more bytes for the date: datetime2(7) takes 5 + 3 = 8.
        w.length = time_length(w.scale) + 3u;
        break;
    case SqlType::UniqueIdentifier:
        w = {Guid, 16};
        break;
    }
    return w;
}

// Reverses wire_type as far as the engine's types allow: several wire ids fall onto one engine
// type, and byte lengths become character counts.
TypeInfo engine_type(const WireType& w) {
    TypeInfo t;
    // A fixed-size type implies its size by its id, an N type states it in length. Taking both as
    // one size lets Int2 and an IntN of length 2 share a branch.
    const std::uint32_t size = fixed_size(w.id) != 0 ? fixed_size(w.id) : w.length;
    // These become length -1, the negative value that wire_type reads as (max).
    const bool max = w.is_plp() || w.id == Text || w.id == NText || w.id == Image;
    switch (w.id) {
    case Int1:
    case Int2:
    case Int4:
    case Int8:
    case IntN:
        // An integer size other than 1, 2 or 8 counts as Int.
        t.type = size == 1   ? SqlType::TinyInt
                 : size == 2 ? SqlType::SmallInt
                 : size == 8 ? SqlType::BigInt
                             : SqlType::Int;
        break;
    case Bit:
    case BitN:
        t.type = SqlType::Bit;
        break;
    case Flt4:
    case Flt8:
    case FltN:
        t.type = size == 4 ? SqlType::Real : SqlType::Float;
        break;
    case Money:
    case Money4:
    case MoneyN:
        t.type = size == 4 ? SqlType::SmallMoney : SqlType::Money;
        break;
    case Decimal:
    case Numeric:
    case DecimalN:
    case NumericN:
        t.type = w.id == Numeric || w.id == NumericN ? SqlType::Numeric : SqlType::Decimal;
        t.precision = w.precision;
        t.scale = w.scale;
        break;
    case DateTime:
    case DateTim4:
    case DateTimeN:
        t.type = size == 4 ? SqlType::SmallDateTime : SqlType::DateTime;
        break;
    case DateN:
        t.type = SqlType::Date;
        break;
    case TimeN:
        t.type = SqlType::Time;
        t.scale = w.scale;
        break;
    case DateTime2N:
    case DateTimeOffsetN:
        // The engine type has no offset, which fits decode_value: it adds the offset to the time
        // and returns a plain date and time.
        t.type = SqlType::DateTime2;
        t.scale = w.scale;
        break;
    case BigChar:
    case Char:
        t.type = SqlType::Char;
        t.length = static_cast<int>(w.length);
        break;
    case BigVarChr:
    case VarChar:
    case Text:
        t.type = w.id == Text ? SqlType::Text : SqlType::VarChar;
        t.length = max ? -1 : static_cast<int>(w.length);
        break;
    case NChar:
        t.type = SqlType::NChar;
        // Two bytes per UTF-16 unit: a wire length of 100 is 50 characters.
        t.length = static_cast<int>(w.length / 2);
        break;
    case NVarChar:
    case NText:
        t.type = w.id == NText ? SqlType::NText : SqlType::NVarChar;
        t.length = max ? -1 : static_cast<int>(w.length / 2);
        break;
    case BigBinary:
    case Binary:
        t.type = SqlType::Binary;
        t.length = static_cast<int>(w.length);
        break;
    case Guid:
        t.type = SqlType::UniqueIdentifier;
        break;
    default:
        // Catches BigVarBin, VarBinary and Image, and NullType too, which has no engine type of
        // its own.
        t.type = SqlType::VarBinary;
        t.length = max ? -1 : static_cast<int>(w.length);
        break;
    }
    return t;
}

// Must stay in step with decode_type_info: a field written for an id here has to be read for it
// there, or what follows in the stream is misread.
void encode_type_info(Writer& w, const WireType& t) {
    w.u8(t.id);
    switch (t.id) {
    case IntN:
    case BitN:
    case FltN:
    case MoneyN:
    case DateTimeN:
    case Guid:
        w.u8(static_cast<std::uint8_t>(t.length));
        break;
    case DecimalN:
    case NumericN:
        w.u8(static_cast<std::uint8_t>(t.length));
        w.u8(t.precision);
        w.u8(t.scale);
        break;
    case DateN:
        // A date has one size and no scale, so its id says everything.
        break;
    case TimeN:
    case DateTime2N:
    case DateTimeOffsetN:
        // Only the scale is sent; the reader derives the length from it with time_length.
        w.u8(t.scale);
        break;
    case BigVarChr:
    case BigChar:
    case NVarChar:
    case NChar:
        // For a (max) type this writes kPlpMarker, which is the very value that is_plp looks for
        // after decoding.
        w.u16(static_cast<std::uint16_t>(t.length));
        w.raw(t.collation);
        break;
    case BigVarBin:
    case BigBinary:
        w.u16(static_cast<std::uint16_t>(t.length));
        break;
    case Text:
    case NText:
        w.u32(t.length);
        w.raw(t.collation);
        break;
    case Image:
        w.u32(t.length);
        break;
    default:
        // A fixed-size type is complete with its id. The legacy ids with a length byte end up here
        // as well and are refused, though decode_type_info reads them.
        if (!is_fixed(t.id))
            throw ProtocolError("type " + std::to_string(t.id) + " has no encoding");
        break;
    }
}

WireType decode_type_info(Reader& r) {
    WireType t;
    t.id = r.u8();
    switch (t.id) {
    case IntN:
    case BitN:
    case FltN:
    case MoneyN:
    case DateTimeN:
    case Guid:
    case Char:
    case VarChar:
    case Binary:
    case VarBinary:
        t.length = r.u8();
        break;
    case DecimalN:
    case NumericN:
    case Decimal:
    case Numeric:
        t.length = r.u8();
        t.precision = r.u8();
        t.scale = r.u8();
        break;
    case DateN:
        t.length = 3;
        break;
    case TimeN:
    case DateTime2N:
    case DateTimeOffsetN:
        t.scale = r.u8();
        // Checked before anything uses the scale: the value codec indexes kPow10 with 7 - scale,
        // which would turn negative.
        if (t.scale > 7)
            throw ProtocolError("time scale above 7");
        // On top of the time come 3 bytes of date for DateTime2N, and 3 of date plus 2 of offset
        // for DateTimeOffsetN, so scale 7 gives 5, 8 and 10.
        t.length = time_length(t.scale) + (t.id == TimeN ? 0u : t.id == DateTime2N ? 3u : 5u);
        break;
    case BigVarChr:
    case BigChar:
    case NVarChar:
    case NChar: {
        t.length = r.u16();
        auto c = r.raw(5);
        std::copy(c.begin(), c.end(), t.collation.begin());
        break;
    }
    case BigVarBin:
    case BigBinary:
        t.length = r.u16();
        break;
    case Text:
    case NText: {
        t.length = r.u32();
        auto c = r.raw(5);
        std::copy(c.begin(), c.end(), t.collation.begin());
        break;
    }
    case Image:
        t.length = r.u32();
        break;
    default:
        if (!is_fixed(t.id))
            throw ProtocolError("unknown data type " + std::to_string(t.id));
        t.length = fixed_size(t.id);
        break;
    }
    return t;
}

} // namespace standin::tds
