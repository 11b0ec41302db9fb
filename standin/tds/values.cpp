/*
 * Writes engine Values in the format of a given WireType and reads them back. encode_value deals
 * with Null first, then converts the value to the declared type, checks its range and writes a
 * length followed by the bytes. decode_value works out the length, returns Null where the length
 * says so, and then builds the value from the bytes. The WireType must be the one the other side
 * was told, because the bytes do not name their type. Failed range checks raise ConversionError,
 * types without a value format ProtocolError.
 */
#include "convert.h"
#include "type_sizes.h"

#include <algorithm>
#include <cstring>

namespace standin::tds {

using namespace detail;

namespace {

// Writes the total length, the data as one chunk and a closing zero chunk: 3 bytes of data take 8
// + 4 + 3 + 4 = 19. Empty data must skip the chunk, as its zero length would already count as the
// end. With a total of 0 it remains distinct from Null.
void write_plp(Writer& w, std::span<const std::uint8_t> data) {
    w.u64(data.size());
    if (!data.empty()) {
        w.u32(static_cast<std::uint32_t>(data.size()));
        w.raw(data);
    }
    w.u32(0);
}

// Joins the chunks of a PLP value. is_null tells a Null from an empty value, since both return no
// bytes; a Null has no chunks after its length.
Bytes read_plp(Reader& r, bool& is_null) {
    const std::uint64_t total = r.u64();
    is_null = total == kPlpNull;
    Bytes out;
    if (is_null)
        return out;
    // The announced total serves as a size hint, capped by the bytes that are left, so that a huge
    // figure does not reserve memory the data cannot fill. The chunks decide the result.
    if (total != kPlpUnknownLength)
        out.reserve(std::min<std::uint64_t>(total, r.remaining()));
    for (;;) {
        const std::uint32_t chunk = r.u32();
        if (chunk == 0)
            break;
        auto data = r.raw(chunk);
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

// Lowest byte first. A negative number cast to unsigned keeps its two's complement form in the
// bytes written: -2 in two bytes is FE FF.
void put_le(Writer& w, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        w.u8(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint64_t get_le(Reader& r, int bytes) {
    auto b = r.raw(static_cast<std::size_t>(bytes));
    std::uint64_t v = 0;
    // Runs from the last byte down, so the first byte ends up lowest. The result is not
    // sign-extended; callers that need a sign do that themselves.
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | b[static_cast<std::size_t>(i)];
    return v;
}

// Converts to an integer and checks that it fits in size bytes. size indexes the name table, so it
// must not exceed 8. One byte is unsigned: 200 passes as tinyint, while -1 and 256 raise the
// overflow error.
std::int64_t checked_int(const Value& v, std::uint32_t size) {
    static const char* names[] = {"", "tinyint", "smallint", "", "int", "", "", "", "bigint"};
    const char* name = names[size];
    const std::int64_t i = to_int64(v, name);
    const bool ok = size == 1   ? i >= 0 && i <= 255
                    : size == 2 ? i >= INT16_MIN && i <= INT16_MAX
                    : size == 4 ? i >= INT32_MIN && i <= INT32_MAX
                                : true;
    if (!ok)
        throw ConversionError(kArithmeticOverflow,
                              "Arithmetic overflow error converting expression to data type " +
                                  std::string(name) + ".");
    return i;
}

// Writes the character and binary types. The target type decides the bytes: UTF-16 for the
// n-types, code page 1252 for the other character types. For a binary type a Blob goes as it is
// and any other value as the bytes of its text.
void encode_text(Writer& w, const WireType& t, const Value& v) {
    const std::string text = to_text(v);
    Bytes data;
    if (is_nchar(t.id))
        data = utf16le_bytes(text);
    else if (is_char(t.id))
        data = utf8_to_cp1252(text);
    else if (const auto* b = std::get_if<Blob>(&v))
        data = *b;
    else
        data.assign(text.begin(), text.end());
    // Fixed-length types come padded to their length, as SQL Server stores them.
    if (t.id == BigChar || t.id == NChar || t.id == BigBinary) {
        // Binary is padded with zeros, text with spaces. NChar adds a zero byte after each space
        // to make a UTF-16 unit: "ab" in an nchar(3) has 4 bytes and gets one pair to reach 6.
        const std::uint8_t pad = t.id == BigBinary ? 0 : ' ';
        while (data.size() < t.length) {
            data.push_back(pad);
            if (t.id == NChar)
                data.push_back(0);
        }
    }
    if (t.is_plp()) {
        write_plp(w, data);
        return;
    }
    // 0xFFFF in the length field stands for Null, so a value may have at most 0xFFFE bytes. That
    // number is even, so the cut does not split a UTF-16 unit.
    if (data.size() > 0xFFFE)
        data.resize(0xFFFE);
    w.u16(static_cast<std::uint16_t>(data.size()));
    w.raw(data);
}

// Counterpart of encode_text. An id that is neither character kind gives a Blob.
Value decode_text(std::uint8_t id, Bytes data) {
    if (is_nchar(id))
        return utf16le_to_utf8(data);
    if (is_char(id))
        return cp1252_to_utf8(data);
    return Blob(std::move(data));
}

// A length of 4 selects smalldatetime (days and minutes), any other datetime (days and 1/300 s).
// Both count days from 1900, hence the subtraction of kDays1900.
void encode_datetime(Writer& w, const WireType& t, const Value& v) {
    const char* name = t.length == 4 ? "smalldatetime" : "datetime";
    DateTimeParts p = to_datetime(v, name);
    if (t.length == 4) {
        // Adds half a minute to round to the nearest one. 23:59:30 gives 1440, which is no minute
        // of the day, so it becomes minute 0 of the next day.
        std::int64_t minutes = (p.time_100ns + 300000000) / 600000000;
        std::int64_t days = p.days - kDays1900;
        if (minutes >= 1440) {
            minutes -= 1440;
            ++days;
        }
        // Checked after the carry, since rounding up can push the last day that fits past the
        // two-byte limit.
        if (days < 0 || days > 0xFFFF)
            throw ConversionError(kDateOutOfRange,
                                  "The conversion of a varchar data type to a smalldatetime data "
                                  "type resulted in an out-of-range value.");
        w.u8(4);
        w.u16(static_cast<std::uint16_t>(days));
        w.u16(static_cast<std::uint16_t>(minutes));
        return;
    }
    // Multiplies before dividing because a tick is not a whole number of 100 ns units. 0.998 s is
    // 9,980,000 units and gives 299 ticks; 23:59:59.999 rounds to 25,920,000, a full day, and is
    // carried below.
    std::int64_t ticks = (p.time_100ns * 3 + 50000) / 100000; // 1/300 s
    std::int64_t days = p.days - kDays1900;
    if (ticks >= 300 * 86400) {
        ticks -= 300 * 86400;
        ++days;
    }
    w.u8(8);
    w.i32(static_cast<std::int32_t>(days));
    w.u32(static_cast<std::uint32_t>(ticks));
}

// The time of day in units of 10^-scale seconds, rounded; sets carry on reaching midnight.
std::int64_t scaled_time(std::int64_t t, int scale, bool& carry) {
    // The scale must lie in 0 to 7. At scale 3 the divisor is 10,000, so 12,345,678 units
    // (1.2345678 s) round to 1235; at scale 7 it is 1 and nothing is rounded.
    const std::int64_t div = kPow10[7 - scale];
    std::int64_t units = (t + div / 2) / div;
    carry = units >= 86400 * kPow10[scale];
    if (carry)
        units = 0;
    return units;
}

} // namespace

void encode_value(Writer& w, const WireType& t, const Value& v) {
    if (std::holds_alternative<Null>(v)) {
        // A Null has a form per family: an eight-byte marker, a two-byte 0xFFFF or a zero length
        // byte. null_size in the token writer counts these same sizes, so a change here has to be
        // made there too.
        if (t.is_plp())
            w.u64(kPlpNull);
        else if (t.id == BigVarChr || t.id == BigChar || t.id == NVarChar || t.id == NChar ||
                 t.id == BigVarBin || t.id == BigBinary)
            w.u16(0xFFFF);
        else if (is_fixed(t.id) || t.id == Text || t.id == NText || t.id == Image)
            throw ProtocolError("a Null in a type that cannot carry one");
        else
            w.u8(0);
        return;
    }
    switch (t.id) {
    case IntN:
        w.u8(static_cast<std::uint8_t>(t.length));
        // The range check comes before put_le, which would otherwise silently drop the high bytes.
        put_le(w, static_cast<std::uint64_t>(checked_int(v, t.length)), static_cast<int>(t.length));
        return;
    case BitN:
        w.u8(1);
        w.u8(to_int64(v, "bit") != 0 ? 1 : 0);
        return;
    case FltN:
        w.u8(static_cast<std::uint8_t>(t.length));
        if (t.length == 4) {
            const auto f = static_cast<float>(to_double(v, "real"));
            std::uint32_t bits;
            // memcpy takes the bit pattern as it is, where a cast would convert the number.
            std::memcpy(&bits, &f, 4);
            w.u32(bits);
        } else {
            const double d = to_double(v, "float");
            std::uint64_t bits;
            std::memcpy(&bits, &d, 8);
            w.u64(bits);
        }
        return;
    case MoneyN: {
        // Scale 4 makes the magnitude a count of ten-thousandths: 1.5 becomes 15000.
        const Scaled s = to_scaled(v, 4, t.length == 4 ? "smallmoney" : "money");
        // Money is a two's complement count of ten-thousandths: one more below zero.
        const auto limit =
            static_cast<uint128>(t.length == 4 ? INT32_MAX : INT64_MAX) + (s.negative ? 1 : 0);
        if (s.magnitude > limit)
            throw ConversionError(kArithmeticOverflow, "Arithmetic overflow error converting "
                                                       "expression to data type money.");
        const auto as_unsigned = static_cast<std::uint64_t>(s.magnitude);
        // Negates in unsigned arithmetic, where the most negative amount does not overflow: its
        // magnitude 2^63 has no positive signed counterpart.
        const auto units = static_cast<std::int64_t>(s.negative ? ~as_unsigned + 1 : as_unsigned);
        w.u8(static_cast<std::uint8_t>(t.length));
        if (t.length == 4) {
            w.i32(static_cast<std::int32_t>(units));
        } else {
            // Eight-byte money goes as two halves with the high one first, so a single u64 would
            // not do. decode_value joins them in the same order.
            w.u32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(units) >> 32));
            w.u32(static_cast<std::uint32_t>(units));
        }
        return;
    }
    case DecimalN:
    case NumericN: {
        const Scaled s = to_scaled(v, t.scale, "numeric");
        // Becomes 10^precision, the first magnitude with too many digits: at precision 5 and scale
        // 2, 999.99 is 99999 and fits, 1000.00 is 100000 and does not. Even 10^38 fits in 128
        // bits.
        uint128 limit = 1;
        for (int i = 0; i < t.precision; ++i)
            limit *= 10;
        if (s.magnitude >= limit)
            throw ConversionError(kArithmeticOverflow,
                                  "Arithmetic overflow error converting expression to data "
                                  "type numeric.");
        w.u8(static_cast<std::uint8_t>(t.length));
        // The sign byte is 1 for zero and above, 0 for negative numbers.
        w.u8(s.negative ? 0 : 1);
        // The length includes the sign byte, so one byte less is written for the magnitude, lowest
        // first.
        for (std::uint32_t i = 0; i + 1 < t.length; ++i)
            w.u8(static_cast<std::uint8_t>(s.magnitude >> (8 * i)));
        return;
    }
    case DateTimeN:
        encode_datetime(w, t, v);
        return;
    case Guid: {
        const std::array<std::uint8_t, 16> b = guid_bytes(v);
        w.u8(16);
        w.raw(b);
        return;
    }
    case DateN: {
        const DateTimeParts p = to_datetime(v, "date");
        w.u8(3);
        // The day number goes out unshifted, unlike in encode_datetime, which counts from 1900.
        put_le(w, static_cast<std::uint64_t>(p.days), 3);
        return;
    }
    case TimeN:
    case DateTime2N: {
        DateTimeParts p = to_datetime(v, t.id == TimeN ? "time" : "datetime2");
        bool carry = false;
        const std::int64_t units = scaled_time(p.time_100ns, t.scale, carry);
        const int tl = time_length(t.scale);
        w.u8(static_cast<std::uint8_t>(t.id == TimeN ? tl : tl + 3));
        put_le(w, static_cast<std::uint64_t>(units), tl);
        // A time that rounded up to midnight was set to 0, so the date has to move on by a day.
        // TimeN has no date, and its value wraps to 00:00.
        if (t.id == DateTime2N)
            put_le(w, static_cast<std::uint64_t>(p.days + (carry ? 1 : 0)), 3);
        return;
    }
    case BigVarChr:
    case BigChar:
    case NVarChar:
    case NChar:
    case BigVarBin:
    case BigBinary:
        encode_text(w, t, v);
        return;
    default:
        throw ProtocolError("type " + std::to_string(t.id) + " is not sent as a value");
    }
}

// PLP types come first because their length field has eight bytes instead of the two that the same
// ids have otherwise. After that the first switch settles length and Null, and the second reads
// what remains.
Value decode_value(Reader& r, const WireType& t) {
    if (t.is_plp()) {
        bool is_null = false;
        Bytes data = read_plp(r, is_null);
        return is_null ? Value{} : decode_text(t.id, std::move(data));
    }
    // For a fixed-size type this is the final length; it has no length field on the wire. It is 0
    // for the others, which read theirs below.
    std::uint32_t len = fixed_size(t.id);
    switch (t.id) {
    case NullType:
        return Null{};
    case BigVarChr:
    case BigChar:
    case NVarChar:
    case NChar:
    case BigVarBin:
    case BigBinary: {
        len = r.u16();
        if (len == 0xFFFF)
            return Null{};
        auto data = r.raw(len);
        return decode_text(t.id, Bytes(data.begin(), data.end()));
    }
    case Text:
    case NText:
    case Image: {
        len = r.u32();
        if (len == 0xFFFFFFFF)
            return Null{};
        auto data = r.raw(len);
        return decode_text(t.id, Bytes(data.begin(), data.end()));
    }
    case Char:
    case VarChar:
    case Binary:
    case VarBinary: {
        len = r.u8();
        // A zero length counts as Null for these legacy types, so an empty string does not come
        // back as one.
        if (len == 0xFF || len == 0)
            return Null{};
        auto data = r.raw(len);
        return decode_text(t.id, Bytes(data.begin(), data.end()));
    }
    default:
        if (len == 0) { // an N type: its length leads, 0 is Null
            len = r.u8();
            if (len == 0)
                return Null{};
        }
        break;
    }
    switch (t.id) {
    case Int1:
    case Int2:
    case Int4:
    case Int8:
    case IntN: {
        std::uint64_t raw = get_le(r, static_cast<int>(len));
        // tinyint is unsigned: the byte 0xC8 is 200, so the sign step below must not see it.
        if (len == 1)
            return static_cast<std::int64_t>(raw);
        const int bits = static_cast<int>(len) * 8;
        // Fills the upper bits when the sign bit is set: FFFE in two bytes becomes -2. The test
        // for 64 bits keeps the shift below the width of the type, where it would be undefined.
        if (bits < 64 && (raw >> (bits - 1)) != 0)
            raw |= ~std::uint64_t{0} << bits;
        return static_cast<std::int64_t>(raw);
    }
    case Bit:
    case BitN:
        return static_cast<std::int64_t>(get_le(r, static_cast<int>(len)) != 0 ? 1 : 0);
    case Flt4:
    case Flt8:
    case FltN:
        if (len == 4) {
            const std::uint32_t bits = r.u32();
            float f;
            std::memcpy(&f, &bits, 4);
            return static_cast<double>(f);
        } else {
            const std::uint64_t bits = r.u64();
            double d;
            std::memcpy(&d, &bits, 8);
            return d;
        }
    case Money:
    case Money4:
    case MoneyN: {
        std::int64_t units;
        if (len == 4) {
            units = r.i32();
        } else {
            // Read in a statement of its own so that the high half is taken first, and held in 64
            // bits so that the shift by 32 keeps it.
            const std::uint64_t hi = r.u32();
            units = static_cast<std::int64_t>((hi << 32) | r.u32());
        }
        // Money is a scaled integer; the engine holds it as a number of units.
        return static_cast<double>(units) / 10000.0;
    }
    case Decimal:
    case Numeric:
    case DecimalN:
    case NumericN: {
        const bool positive = r.u8() != 0;
        // One sign byte and at most 16 of magnitude, as much as uint128 holds. A length of 0 has
        // already been returned as Null, so len - 1 does not wrap.
        if (len > 17)
            throw ProtocolError("decimal longer than 17 bytes");
        uint128 m = 0;
        auto b = r.raw(len - 1);
        for (std::size_t i = b.size(); i-- > 0;)
            m = (m << 8) | b[i];
        // A zero with a negative sign byte is turned into plain zero.
        return from_scaled(Scaled{!positive && m != 0, m}, t.scale);
    }
    case DateTime:
    case DateTim4:
    case DateTimeN: {
        DateTimeParts p;
        if (len == 4) {
            p.days = kDays1900 + r.u16();
            p.time_100ns = static_cast<std::int64_t>(r.u16()) * 600000000;
        } else {
            p.days = kDays1900 + r.i32();
            const std::int64_t ticks = r.u32();
            // The division comes before the factor 10000, which rounds to whole milliseconds:
            // ticks 1, 2 and 3 give 3, 7 and 10 ms.
            p.time_100ns = (ticks * 10 + 1) / 3 * 10000; // milliseconds, as SQL Server shows them
        }
        return format_datetime(p, 3);
    }
    case DateN:
        return format_date(static_cast<std::int64_t>(get_le(r, 3)));
    case TimeN:
    case DateTime2N:
    case DateTimeOffsetN: {
        const int tl = time_length(t.scale);
        DateTimeParts p;
        // Brings the count back to 100 ns units: 1235 at scale 3 times 10,000 is 12,350,000, or
        // 1.235 s. decode_type_info has limited the scale to 7, so the index is not negative.
        p.time_100ns = static_cast<std::int64_t>(get_le(r, tl)) * kPow10[7 - t.scale];
        if (t.id == TimeN)
            return format_time(p.time_100ns, 7);
        p.days = static_cast<std::int64_t>(get_le(r, 3));
        if (t.id == DateTimeOffsetN) {
            const auto offset = static_cast<std::int16_t>(r.u16());
            // The offset is in minutes and is added to the stored time: 23:30 with an offset of 60
            // becomes 24:30, that is 00:30 on the next day.
            p.time_100ns += offset * std::int64_t{600000000};
            // The day must be adjusted while the time still shows that it left the day; the next
            // line folds it back. The extra addition there is needed because % keeps the sign of a
            // negative time.
            p.days += p.time_100ns >= k100nsPerDay ? 1 : p.time_100ns < 0 ? -1 : 0;
            p.time_100ns = (p.time_100ns % k100nsPerDay + k100nsPerDay) % k100nsPerDay;
        }
        return format_datetime(p, t.scale);
    }
    case Guid: {
        auto b = r.raw(len);
        // guid_text is given exactly 16 bytes; another length comes back as a Blob.
        if (b.size() != 16)
            return Blob(b.begin(), b.end());
        return guid_text(b);
    }
    default:
        throw ProtocolError("unknown data type " + std::to_string(t.id));
    }
}
} // namespace standin::tds
