// Packets and the two messages that open a connection.
#include "tds/login.h"
#include "tds/packet.h"

#include <gtest/gtest.h>

namespace standin::tds {
namespace {

Bytes payload_of(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return b;
}

// Cuts a byte stream into its packets.
std::vector<std::pair<PacketHeader, Bytes>> split(const Bytes& stream) {
    std::vector<std::pair<PacketHeader, Bytes>> out;
    for (std::size_t at = 0; at < stream.size();) {
        const PacketHeader h = decode_header(std::span(stream).subspan(at, kHeaderSize));
        out.emplace_back(h, Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at + kHeaderSize),
                                  stream.begin() + static_cast<std::ptrdiff_t>(at + h.length)));
        at += h.length;
    }
    return out;
}

class FramingTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FramingTest, MessageSurvivesSplittingAndJoining) {
    const Bytes payload = payload_of(GetParam());
    const Bytes stream = frame_message(PacketType::SqlBatch, payload, 512, 51);
    const auto packets = split(stream);
    ASSERT_EQ(packets.size(), std::max<std::size_t>(1, (payload.size() + 503) / 504));
    MessageAssembler assembler;
    std::optional<MessageAssembler::Message> message;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const PacketHeader& h = packets[i].first;
        EXPECT_EQ(h.type, static_cast<std::uint8_t>(PacketType::SqlBatch));
        EXPECT_EQ(h.status & kStatusEom, i + 1 == packets.size() ? kStatusEom : 0);
        EXPECT_LE(h.length, 512);
        EXPECT_EQ(h.spid, 51);
        EXPECT_EQ(h.packet_id, static_cast<std::uint8_t>(i + 1));
        EXPECT_FALSE(message.has_value());
        message = assembler.add(h, packets[i].second);
    }
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->type, PacketType::SqlBatch);
    EXPECT_EQ(message->payload, payload);
}

TEST_P(FramingTest, ReplyWrittenInPiecesFramesAsAWhole) {
    const Bytes payload = payload_of(GetParam());
    ReplyFramer framer(512, 51);
    Bytes stream;
    for (std::size_t at = 0; at < payload.size(); at += 333) {
        const std::size_t n = std::min<std::size_t>(333, payload.size() - at);
        framer.append(std::span(payload).subspan(at, n));
        const Bytes full = framer.take_full_packets();
        stream.insert(stream.end(), full.begin(), full.end());
    }
    const Bytes rest = framer.take_final();
    stream.insert(stream.end(), rest.begin(), rest.end());
    EXPECT_EQ(stream, frame_message(PacketType::TabularResult, payload, 512, 51));
}

INSTANTIATE_TEST_SUITE_P(Sizes, FramingTest, ::testing::Values(0, 1, 503, 504, 505, 1008, 5000),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return "bytes_" + std::to_string(info.param);
                         });

TEST(Packet, BadFramingIsRefused) {
    const Bytes short_length = {0x01, 0x01, 0x00, 0x04, 0, 0, 1, 0};
    EXPECT_THROW(decode_header(short_length), ProtocolError);

    MessageAssembler assembler(100);
    PacketHeader first{static_cast<std::uint8_t>(PacketType::SqlBatch), 0, 60, 0, 1, 0};
    EXPECT_FALSE(assembler.add(first, Bytes(52)).has_value());
    PacketHeader other = first;
    other.type = static_cast<std::uint8_t>(PacketType::Rpc);
    EXPECT_THROW(assembler.add(other, Bytes(52)), ProtocolError);

    MessageAssembler small(100);
    EXPECT_FALSE(small.add(first, Bytes(52)).has_value());
    EXPECT_THROW(small.add(first, Bytes(52)), ProtocolError); // past the largest message
}

TEST(Packet, AttentionInsideAMessageStandsAlone) {
    MessageAssembler assembler;
    PacketHeader part{static_cast<std::uint8_t>(PacketType::SqlBatch), 0, 12, 0, 1, 0};
    EXPECT_FALSE(assembler.add(part, Bytes(4)).has_value());
    PacketHeader attention{
        static_cast<std::uint8_t>(PacketType::Attention), kStatusEom, 8, 0, 1, 0};
    auto m = assembler.add(attention, {});
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->type, PacketType::Attention);
}

TEST(PreLogin, RoundTrips) {
    PreLogin p;
    p.version = 0x100003E8;
    p.sub_build = 6;
    p.encryption = Encryption::NotSupported;
    p.mars = true;
    p.thread_id = 0xCAFE;
    const PreLogin back = decode_prelogin(encode_prelogin(p));
    EXPECT_EQ(back.version, p.version);
    EXPECT_EQ(back.sub_build, p.sub_build);
    EXPECT_EQ(back.encryption, p.encryption);
    EXPECT_EQ(back.mars, p.mars);
    EXPECT_EQ(back.thread_id, p.thread_id);
}

TEST(PreLogin, OptionsOutsideTheMessageAreRefused) {
    EXPECT_THROW(decode_prelogin(Bytes{0x01, 0x00, 0x40, 0x00, 0x01, 0xFF}), ProtocolError);
    EXPECT_THROW(decode_prelogin(Bytes{0x01, 0x00}), ProtocolError); // no terminator
}

TEST(Login7, PasswordScrambleMatchesTheProtocol) {
    // 'a' is 61 00 in UTF-16LE: nibbles swapped 16 00, then XOR A5: B3 A5.
    EXPECT_EQ(scramble_password("a"), (Bytes{0xB3, 0xA5}));
    for (const char* pw : {"", "Pa$$w0rd", "pässwörd€", "𝄞"})
        EXPECT_EQ(unscramble_password(scramble_password(pw)), pw);
}

TEST(Login7, RoundTrips) {
    Login7 l;
    l.tds_version = kTds74;
    l.packet_size = 8192;
    l.client_pid = 4242;
    l.host_name = "WORKSTATION";
    l.user_name = "sa";
    l.password = "Sécret;1";
    l.app_name = "riapertura";
    l.server_name = "127.0.0.1";
    l.library_name = "ODBC";
    l.language = "us_english";
    l.database = "Ditta#2024";
    const Login7 back = decode_login7(encode_login7(l));
    EXPECT_EQ(back.tds_version, l.tds_version);
    EXPECT_EQ(back.packet_size, l.packet_size);
    EXPECT_EQ(back.client_pid, l.client_pid);
    EXPECT_EQ(back.host_name, l.host_name);
    EXPECT_EQ(back.user_name, l.user_name);
    EXPECT_EQ(back.password, l.password);
    EXPECT_EQ(back.app_name, l.app_name);
    EXPECT_EQ(back.server_name, l.server_name);
    EXPECT_EQ(back.library_name, l.library_name);
    EXPECT_EQ(back.language, l.language);
    EXPECT_EQ(back.database, l.database);
}

TEST(Login7, TruncatedOrOutOfBoundsFieldsAreRefused) {
    Login7 l;
    l.user_name = "sa";
    Bytes b = encode_login7(l);
    EXPECT_THROW(decode_login7(std::span(b).first(50)), ProtocolError);
    b[40] = 0xF0; // the user name's offset, far past the end
    b[41] = 0x7F;
    EXPECT_THROW(decode_login7(b), ProtocolError);
}

} // namespace
} // namespace standin::tds
