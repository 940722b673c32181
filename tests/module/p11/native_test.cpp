// The token's APDU commands over the in-process transport (T=1, so the card log shows the bytes
// as built): one table of function and arguments -> commands sent, refusals that send nothing,
// and the common exchange's handling of short, data-less and oversized answers.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "module/native.h"
#include "tests/module/p11/FakePcsc.h"

namespace p11_native_test {

using vardo_test::FakePcsc;
using Bytes = FakePcsc::Bytes;

namespace {

// Joins the parts end to end in the given order; the table builds each expected command this way,
// e.g. cat({{0x00, 0x24, 0x01, 0x05, 0xFF}, first 255 bytes of big}) is the first piece of a
// change_reference_data.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// n bytes counting up from first, wrapped to a byte by the cast: seq(300) runs 00..FF and then
// 00..2B again, seq(128, 0x80) runs 80..FF. Every position in a run of up to 256 differs, so a
// slice taken from the wrong offset fails the comparison.
Bytes seq(size_t n, uint8_t first = 0)
{
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) {
        out[i] = static_cast<uint8_t>(first + i);
    }
    return out;
}

// Each test gets a fresh fake and a fresh connection; the tests read back what was sent from
// fake.sent and script the card's answer through fake.card.
class NativeCommands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before sc_connect so the connection is opened over T=1.
        fake.activeProtocol = SCARD_PROTOCOL_T1;
        // A failed connection ends the test here, before any command case runs against an
        // unconnected context.
        ASSERT_EQ(sc_connect("Reader 00 00", "T1", &ctx), 0u);
    }
    // Runs after every test, also after a failed case, so no connection outlives its fake.
    void TearDown() override { sc_disconnect(&ctx); }

    FakePcsc fake;
    // Value-initialized so sc_connect starts from a zeroed context.
    sc_ctx ctx{};
};

// One row of the command table: the name tags failure messages, call runs the function on the
// connected context, rc is the expected return, and sent lists every command expected in order; an
// empty list means the call must refuse before transmitting.
struct CommandCase
{
    std::string name;
    std::function<err_code(sc_ctx*)> call;
    err_code rc;
    std::vector<Bytes> sent;
};

TEST_F(NativeCommands, SendsTheBytesOfTheTableAndRefusesMalformedCommandsUnsent)
{
    // Six bytes passed as the SA to create_bf and create; the expected commands carry them
    // verbatim after the 86 06 tag.
    const Bytes sa6{0x05, 0xFF, 0x05, 0x00, 0x05, 0xFF};
    const Bytes name{'V', 'E', 'S', 'T', 'R', 'A', '1', '1'};
    // h32 and h64 are hash-sized inputs, sig128 a signature counting up from 0x80, and big gives
    // 300 bytes to cross the 255/256 length limits.
    const Bytes h32 = seq(32), h64 = seq(64), sig128 = seq(128, 0x80), big = seq(300);
    // The receive buffer shared by all rows; with(n) lets each row state the capacity it offers.
    uint8_t out[256];
    size_t len = sizeof(out);
    // Resets len at the moment the row's call runs, since an earlier call may have left the
    // received length in it; with(8) for get_challenge gives Le 08, with(256) gives Le 00.
    auto with = [&](size_t n) {
        len = n;
        return &len;
    };
    // Lengths traced through the rows: put_df_data of 255 sends Lc FF, of 256 returns 0x6A80
    // unsent; change_reference_data of 300 goes as 255 then 45 (0x2D) bytes, of 0 sends nothing;
    // pso_verify 64/128 sends Lc C5 = (2+64)+(3+128), the 128 encoded as 81 80, while 100/150
    // totals exactly 255 and 100/151 totals 256, which returns 0x92000002 unsent.
    const std::vector<CommandCase> cases = {
        {"get_dev_info",
         [&](sc_ctx* c) { return ang_get_dev_info(c, out, with(256)); },
         0,
         {{0x80, 0xFE, 0, 0, 0, 1}}},
        {"get_df_data",
         [&](sc_ctx* c) { return ang_get_df_data(c, 0x01, 0x01, out, with(256)); },
         0,
         {{0x00, 0xCA, 0x00, 0x01, 0x01}}},
        {"put_df_data",
         [&](sc_ctx* c) { return ang_put_df_data(c, 0x01, big.data(), 1); },
         0,
         {{0x00, 0xDA, 0x00, 0x01, 0x01, 0x00}}},
        {"put_df_data 255",
         [&](sc_ctx* c) { return ang_put_df_data(c, 0x01, big.data(), 255); },
         0,
         {cat({{0x00, 0xDA, 0x00, 0x01, 0xFF}, Bytes(big.begin(), big.begin() + 255)})}},
        {"put_df_data 256", [&](sc_ctx* c) { return ang_put_df_data(c, 0x01, big.data(), 256); }, 0x6A80, {}},
        {"create_bf",
         [&](sc_ctx* c) { return ang_create_bf(c, 0xD101, 0x0123, sa6.data(), 6); },
         0,
         {cat({{0x00, 0xE0, 0x00, 0x00, 0x15, 0x62, 0x13, 0x80, 0x02, 0x01,
                0x23, 0x82, 0x01, 0x01, 0x83, 0x02, 0xD1, 0x01, 0x86, 0x06},
               sa6})}},
        {"create_bf SA of 5",
         [&](sc_ctx* c) { return ang_create_bf(c, 0xD101, 16, sa6.data(), 5); },
         0x6A80,
         {}},
        {"create_bf no SA", [&](sc_ctx* c) { return ang_create_bf(c, 0xD101, 16, nullptr, 6); }, 0x6A80, {}},
        {"create",
         [&](sc_ctx* c) { return ang_create(c, 0x01, 0xC001, 0x11, 0x22, sa6.data(), 6); },
         0,
         {cat({{0x00, 0xE0, 0x00, 0x00, 0x16, 0x62, 0x14, 0x82, 0x06, 0x01, 0xE1,
                0x00, 0x11, 0x00, 0x22, 0x83, 0x02, 0xC0, 0x01, 0x86, 0x06},
               sa6})}},
        {"create 11 with SA of 6",
         [&](sc_ctx* c) { return ang_create(c, 0x11, 0xC001, 0, 0, sa6.data(), 6); },
         0x6A80,
         {}},
        {"create descriptor 07",
         [&](sc_ctx* c) { return ang_create(c, 0x07, 0xC001, 0, 0, sa6.data(), 6); },
         0x6A80,
         {}},
        {"create_and_gen_keypair sign",
         [&](sc_ctx* c) { return ang_create_and_gen_keypair(c, 0x09, 1, 1, 0, 3); },
         0,
         {{0x80, 0x76, 0xD3, 0x09, 0x04, 0x00, 0x09, 0x05, 0x00}}},
        {"create_and_gen_keypair derive",
         [&](sc_ctx* c) { return ang_create_and_gen_keypair(c, 0x75, 0, 0, 1, 1); },
         0,
         {{0x80, 0x76, 0xA1, 0x75, 0x0A, 0x00, 0x75, 0x05, 0x00, 0x05, 0x48, 0x00, 0x00, 0x00, 0x01}}},
        {"delete", [](sc_ctx* c) { return ang_delete(c); }, 0, {{0x00, 0xE4, 0x00, 0x00, 0x00}}},
        {"activate", [](sc_ctx* c) { return ang_activate(c); }, 0, {{0x00, 0x44, 0x00, 0x00, 0x00}}},
        {"deactivate", [](sc_ctx* c) { return ang_deactivate(c); }, 0, {{0x00, 0x04, 0x00, 0x00, 0x00}}},
        {"change_reference_data 300",
         [&](sc_ctx* c) { return ang_change_reference_data(c, 0x05, big.data(), 300); },
         0,
         {cat({{0x00, 0x24, 0x01, 0x05, 0xFF}, Bytes(big.begin(), big.begin() + 255)}),
          cat({{0x00, 0x24, 0x01, 0x05, 0x2D}, Bytes(big.begin() + 255, big.end())})}},
        {"change_reference_data 0",
         [&](sc_ctx* c) { return ang_change_reference_data(c, 0x05, big.data(), 0); },
         0,
         {}},
        {"verify_secret",
         [&](sc_ctx* c) { return ang_verify_secret(c, 0x05, big.data(), 8); },
         0,
         {cat({{0x00, 0x20, 0x00, 0x05, 0x08}, Bytes(big.begin(), big.begin() + 8)})}},
        {"verify_secret 300",
         [&](sc_ctx* c) { return ang_verify_secret(c, 0x05, big.data(), 300); },
         0x6A80,
         {}},
        {"get_retry_counter",
         [](sc_ctx* c) { return ang_get_retry_counter(c, 0x07); },
         0,
         {{0x00, 0x20, 0x00, 0x07}}},
        {"forget_secret",
         [](sc_ctx* c) { return ang_forget_secret(c, 0x05); },
         0,
         {{0x80, 0x52, 0x00, 0x05}}},
        {"forget_all_secrets",
         [](sc_ctx* c) { return ang_forget_all_secrets(c); },
         0,
         {{0x80, 0x52, 0x00, 0x00}}},
        {"reset_retry_counter",
         [](sc_ctx* c) { return ang_reset_retry_counter(c, 0x05); },
         0,
         {{0x00, 0x2C, 0x03, 0x05}}},
        {"mse_set",
         [](sc_ctx* c) {
             // MSE data of three bytes: tag 84, length 01, value 09.
             const uint8_t d[] = {0x84, 0x01, 0x09};
             // The table expects the 0x40 argument to come out as P1 41, followed by Lc 03 and the
             // three bytes.
             return ang_mse_set(c, 0x40, 0xB6, d, 3);
         },
         0,
         {{0x00, 0x22, 0x41, 0xB6, 0x03, 0x84, 0x01, 0x09}}},
        {"mse_set 256", [&](sc_ctx* c) { return ang_mse_set(c, 0x80, 0xB6, big.data(), 256); }, 0x6A80, {}},
        {"mse_restore",
         [](sc_ctx* c) { return ang_mse_restore(c, 0x00); },
         0,
         {{0x00, 0x22, 0xF3, 0x00, 0x00}}},
        {"gen_keypair",
         [&](sc_ctx* c) {
             // Four bytes of key-generation data, sent after Lc 04 with Le 01 appended.
             const uint8_t d[] = {0xA6, 0x02, 0x94, 0x00};
             // The "no data" row passes nullptr with the same length 4 and expects Lc 00, so a
             // null data pointer sends no data whatever the length says.
             return ang_gen_keypair(c, 0x09, 0x01, d, 4, out, with(256));
         },
         0,
         {{0x00, 0x46, 0x01, 0x09, 0x04, 0xA6, 0x02, 0x94, 0x00, 0x01}}},
        {"gen_keypair no data",
         [&](sc_ctx* c) { return ang_gen_keypair(c, 0x09, 0x01, nullptr, 4, out, with(256)); },
         0,
         {{0x00, 0x46, 0x01, 0x09, 0x00, 0x01}}},
        {"select_by_aid fcp",
         [&](sc_ctx* c) { return ang_select_by_aid(c, name.data(), 8, out, with(256)); },
         0,
         {cat({{0x00, 0xA4, 0x04, 0x04, 0x08}, name, {0x01}})}},
        {"select_by_aid",
         [&](sc_ctx* c) { return ang_select_by_aid(c, name.data(), 8, nullptr, nullptr); },
         0,
         {cat({{0x00, 0xA4, 0x04, 0x0C, 0x08}, name, {0x01}})}},
        {"select_by_aid 256",
         [&](sc_ctx* c) { return ang_select_by_aid(c, big.data(), 256, nullptr, nullptr); },
         0x6A80,
         {}},
        {"select_parent",
         [&](sc_ctx* c) { return ang_select_parent(c, out, with(256)); },
         0,
         {{0x00, 0xA4, 0x03, 0x04, 0x00, 0x01}}},
        {"select_from_cur_dir fcp",
         [&](sc_ctx* c) {
             // Path C0 07 relative to the current directory.
             const uint8_t p[] = {0xC0, 0x07};
             // With a buffer for the answer the table expects P2 04 and a trailing Le 01.
             return ang_select_from_cur_dir(c, p, 2, out, with(256));
         },
         0,
         {{0x00, 0xA4, 0x09, 0x04, 0x02, 0xC0, 0x07, 0x01}}},
        {"select_from_cur_dir",
         [&](sc_ctx* c) {
             // The same path without a buffer for the answer.
             const uint8_t p[] = {0xC0, 0x07};
             // Without a buffer the table expects P2 0C and no Le byte.
             return ang_select_from_cur_dir(c, p, 2, nullptr, nullptr);
         },
         0,
         {{0x00, 0xA4, 0x09, 0x0C, 0x02, 0xC0, 0x07}}},
        {"select_from_mf",
         [&](sc_ctx* c) {
             // Path 05 1F taken from the MF.
             const uint8_t p[] = {0x05, 0x1F};
             // No buffer for the answer, so P2 0C and no Le, as in select_from_cur_dir.
             return ang_select_from_mf(c, p, 2, nullptr, nullptr);
         },
         0,
         {{0x00, 0xA4, 0x08, 0x0C, 0x02, 0x05, 0x1F}}},
        {"select_from_mf 256",
         [&](sc_ctx* c) { return ang_select_from_mf(c, big.data(), 256, out, with(256)); },
         0x6A80,
         {}},
        {"select_mf fcp",
         [&](sc_ctx* c) { return ang_select_mf(c, out, with(256)); },
         0,
         {{0x00, 0xA4, 0x00, 0x04, 0x02, 0x3F, 0x00, 0x01}}},
        {"select_mf",
         [](sc_ctx* c) { return ang_select_mf(c, nullptr, nullptr); },
         0,
         {{0x00, 0xA4, 0x00, 0x0C, 0x02, 0x3F, 0x00}}},
        {"select_first fcp",
         [&](sc_ctx* c) { return ang_select_first(c, out, with(256)); },
         0,
         {{0x00, 0xA4, 0x00, 0x04, 0x00, 0x00}}},
        {"select_first",
         [](sc_ctx* c) { return ang_select_first(c, nullptr, nullptr); },
         0,
         {{0x00, 0xA4, 0x00, 0x0C, 0x00, 0x01}}},
        {"select_next fcp",
         [&](sc_ctx* c) { return ang_select_next(c, out, with(256)); },
         0,
         {{0x00, 0xA4, 0x00, 0x06, 0x00, 0x00}}},
        {"select_next",
         [](sc_ctx* c) { return ang_select_next(c, nullptr, nullptr); },
         0,
         {{0x00, 0xA4, 0x00, 0x0E, 0x00, 0x01}}},
        {"read_binary",
         [&](sc_ctx* c) { return ang_read_binary(c, 0x8123, out, with(0x10)); },
         0,
         {{0x00, 0xB0, 0x01, 0x23, 0x10}}},
        {"update_binary",
         [](sc_ctx* c) {
             // Two bytes written at offset 0x0102.
             const uint8_t d[] = {0xAA, 0xBB};
             // The offset splits into P1 01 and P2 02; for read_binary the table expects 0x8123 to
             // give P1 01, P2 23.
             return ang_update_binary(c, 0x0102, d, 2);
         },
         0,
         {{0x00, 0xD6, 0x01, 0x02, 0x02, 0xAA, 0xBB}}},
        {"update_binary 256",
         [&](sc_ctx* c) { return ang_update_binary(c, 0, big.data(), 256); },
         0x6A80,
         {}},
        {"pso_sign 32",
         [&](sc_ctx* c) { return ang_pso_sign(c, h32.data(), 32, out, with(256)); },
         0,
         {cat({{0x00, 0x2A, 0x9E, 0x9A, 0x20}, h32, {0x01}})}},
        {"pso_sign 64",
         [&](sc_ctx* c) { return ang_pso_sign(c, h64.data(), 64, out, with(256)); },
         0,
         {cat({{0x00, 0x2A, 0x9E, 0x9A, 0x40}, h64, {0x01}})}},
        {"pso_sign 48",
         [&](sc_ctx* c) { return ang_pso_sign(c, h64.data(), 48, out, with(256)); },
         0x92000002,
         {}},
        {"pso_verify 64/128",
         [&](sc_ctx* c) { return ang_pso_verify(c, h64.data(), 64, sig128.data(), 128); },
         0,
         {cat({{0x00, 0x2A, 0x00, 0xA8, 0xC5, 0x9A, 0x40}, h64, {0x9E, 0x81, 0x80}, sig128})}},
        {"pso_verify 32/64",
         [&](sc_ctx* c) { return ang_pso_verify(c, h32.data(), 32, sig128.data(), 64); },
         0,
         {cat({{0x00, 0x2A, 0x00, 0xA8, 0x64, 0x9A, 0x20},
               h32,
               {0x9E, 0x40},
               Bytes(sig128.begin(), sig128.begin() + 64)})}},
        {"pso_verify 100/150",
         [&](sc_ctx* c) { return ang_pso_verify(c, big.data(), 100, big.data(), 150); },
         0,
         {cat({{0x00, 0x2A, 0x00, 0xA8, 0xFF, 0x9A, 100},
               Bytes(big.begin(), big.begin() + 100),
               {0x9E, 0x81, 150},
               Bytes(big.begin(), big.begin() + 150)})}},
        {"pso_verify 100/151",
         [&](sc_ctx* c) { return ang_pso_verify(c, big.data(), 100, big.data(), 151); },
         0x92000002,
         {}},
        {"pso_verify 254/128",
         [&](sc_ctx* c) { return ang_pso_verify(c, big.data(), 254, big.data(), 128); },
         0x92000002,
         {}},
        {"gen_dh_key",
         [&](sc_ctx* c) { return ang_gen_dh_key(c, 0x09, h64.data(), 64, out, with(256)); },
         0,
         {cat({{0x80, 0x50, 0x01, 0x09, 0x40}, h64, {0x01}})}},
        {"gen_dh_key 256",
         [&](sc_ctx* c) { return ang_gen_dh_key(c, 0x09, big.data(), 256, out, with(256)); },
         0x6A80,
         {}},
        {"get_challenge 256",
         [&](sc_ctx* c) { return ang_get_challenge(c, out, with(256)); },
         0,
         {{0x00, 0x84, 0x00, 0x00, 0x00}}},
        {"get_challenge 8",
         [&](sc_ctx* c) { return ang_get_challenge(c, out, with(8)); },
         0,
         {{0x00, 0x84, 0x00, 0x00, 0x08}}},
    };
    // The recorded commands are cleared before each row so a row is compared only with what its
    // own call sent; EXPECT keeps the loop going so every mismatching row is reported by name.
    for (const CommandCase& c : cases) {
        fake.sent.clear();
        EXPECT_EQ(c.call(&ctx), c.rc) << c.name;
        EXPECT_EQ(fake.sent, c.sent) << c.name;
    }
}

// One scripted answer: answer is the card's whole reply with its status word, capacity the buffer
// offered; length and data are read only when rc is 0, so the length in failing rows is never
// compared.
struct ExchangeCase
{
    std::string name;
    Bytes answer;
    size_t capacity;
    err_code rc;
    size_t length; // after a successful call
    Bytes data;
};

TEST_F(NativeCommands, ExchangeReportsTheReceivedLengthAndNeverWritesPastTheBuffer)
{
    // Traced outcomes: 90 00, 62 00 and 00 00 all count as success with the status stripped; 6A 82
    // comes back as the number 0x6A82; fewer than two bytes returns 0x91000001; ten data bytes
    // into a capacity of 4 return 0x90000001.
    const std::vector<ExchangeCase> cases = {
        {"90 00 alone", {0x90, 0x00}, 16, 0, 0, {}},
        {"data and 90 00", {0x01, 0x02, 0x03, 0x90, 0x00}, 16, 0, 3, {0x01, 0x02, 0x03}},
        {"data and 62 00", {0x07, 0x62, 0x00}, 16, 0, 1, {0x07}},
        {"data filling the buffer", {0x01, 0x02, 0x03, 0x04, 0x90, 0x00}, 4, 0, 4, {0x01, 0x02, 0x03, 0x04}},
        {"more data than the buffer", seq(10, 0x40), 4, 0x90000001, 77, {}},
        {"a status word", {0x6A, 0x82}, 16, 0x6A82, 77, {}},
        {"status 00 00", {0x00, 0x00}, 16, 0, 0, {}},
        {"no answer", {}, 16, 0x91000001, 77, {}},
        {"one byte", {0x90}, 16, 0x91000001, 77, {}},
    };
    for (const ExchangeCase& c : cases) {
        Bytes answer = c.answer;
        // The table row holds only the ten data bytes; its 90 00 is appended here, so the card
        // reports success and the failure can come only from the capacity.
        if (c.name == "more data than the buffer") {
            answer.insert(answer.end(), {0x90, 0x00});
        }
        // The card answers every command with its own copy of this row's reply.
        fake.card = [answer](const Bytes&) { return answer; };
        // A heap buffer of exactly the capacity: ASan sees any write past it.
        std::vector<uint8_t> buffer(c.capacity, 0xEE);
        // Goes in as the capacity; the tests expect the received length back in it on success.
        size_t length = c.capacity;
        // The header the get_df_data row sends; the scripted card ignores the command, so only the
        // answer decides the outcome.
        const uint8_t apdu[] = {0x00, 0xCA, 0x00, 0x01, 0x00};
        const err_code rc = transmit(&ctx, apdu, sizeof(apdu), buffer.data(), &length);
        EXPECT_EQ(rc, c.rc) << c.name;
        if (rc == 0) {
            EXPECT_EQ(length, c.length) << c.name;
            // Only the first length bytes are compared; the 0xEE bytes after them are not checked
            // on success.
            EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<long>(length)), c.data) << c.name;
        } else {
            // The whole buffer must still be 0xEE, so even the oversized answer may not have
            // copied its first four bytes before failing.
            EXPECT_EQ(buffer, Bytes(c.capacity, 0xEE)) << c.name << ": nothing written on failure";
        }
    }
}

TEST_F(NativeCommands, ChangeReferenceDataStopsAtTheFirstRefusedPiece)
{
    const Bytes big = seq(300);
    // Every command is refused with 69 82.
    fake.card = [](const Bytes&) { return Bytes{0x69, 0x82}; };
    // 300 bytes would take two pieces of 255 and 45; the first refusal comes back as 0x6982.
    EXPECT_EQ(ang_change_reference_data(&ctx, 0x05, big.data(), 300), 0x6982u);
    // Exactly one command reached the card, so the 45-byte piece was never sent after the refusal.
    EXPECT_EQ(fake.sent.size(), 1u);
}

} // namespace

} // namespace p11_native_test
