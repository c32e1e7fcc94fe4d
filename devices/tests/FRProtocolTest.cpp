// The serial protocol's frames: their exact bytes, the reader's search for frames in a
// stream, and the refusal of every payload that breaks a bound.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "devices/FRProtocol.h"
#include "foundation/Errors.h"
#include "foundation/platform/Coding.h"
#include "foundation/tests/TestSupport.h"

namespace zn {
namespace {

using Bytes = std::vector<uint8_t>;

// The payloads a reader finds in the bytes, with "!" for each damaged frame.
std::vector<std::string> FramesIn(const Bytes& bytes) {
  // One reader takes the whole stream, so whatever it holds at the end of one frame carries into
  // the next. The payload is copied out as soon as Feed reports a frame, before another byte goes
  // in.
  TFRFrameReader reader;
  std::vector<std::string> found;
  for (uint8_t b : bytes) {
    switch (reader.Feed(b)) {
      case TFRFrameReader::TFeed::Frame:
        found.emplace_back(reader.Payload().begin(), reader.Payload().end());
        break;
      case TFRFrameReader::TFeed::Damaged:
        found.emplace_back("!");
        break;
      case TFRFrameReader::TFeed::Nothing:
        break;
    }
  }
  return found;
}

// A frame around the payload, with its checksum.
Bytes FrameOf(const std::string& payload) {
  // Five bytes surround the payload: the start byte, two of length and two of checksum, the low
  // byte first in both pairs. For "one" the frame is 02 03 00 6F 6E 65 and then the checksum.
  Bytes frame;
  frame.reserve(payload.size() + 5);
  frame.push_back(kFRFrameStart);
  frame.push_back(static_cast<uint8_t>(payload.size()));
  frame.push_back(static_cast<uint8_t>(payload.size() >> 8));
  for (char c : payload) frame.push_back(static_cast<uint8_t>(c));
  // The checksum covers the length and the payload but not the start byte, hence subspan(1). It
  // has to be computed before its own bytes are appended.
  const uint16_t crc = FRChecksum(std::span<const uint8_t>(frame).subspan(1));
  frame.push_back(static_cast<uint8_t>(crc));
  frame.push_back(static_cast<uint8_t>(crc >> 8));
  return frame;
}

// 0x29B1 is the published check value of the CCITT variant that starts from 0xFFFF; the same
// polynomial started from zero gives 0x31C3, so this pins the starting value too.
TEST(FRFrames, TheChecksumIsTheCcittCrc16) {
  const std::string check = "123456789";
  EXPECT_EQ(FRChecksum(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(check.data()), check.size())),
            0x29B1);
}

TEST(FRFrames, ARequestIsWrittenByteForByte) {
  TFRRequest request;
  request.Sequence = 7;
  request.Operation = opPrintString;
  request.Properties = {{dispStringForPrinting, TDrvValue::OfText("AB")},
                        {dispUseReceiptRibbon, TDrvValue::OfBoolean(true)},
                        {dispPassword, TDrvValue::OfInteger(-2)}};
  // The head is tag 'Q', sequence 7, the operation in two bytes and a count of 3. Each property is
  // a two-byte id, a kind byte and the value: kind 6 is a text with a two-byte length, kind 2 a
  // one-byte Boolean, kind 1 a four-byte integer, where -2 is FE FF FF FF.
  const Bytes payload = test::HexBytes(
      "51 07 49 00 03  D8 00 06 02 00 41 42  F3 00 02 01  BC 00 01 FE FF FF FF");
  EXPECT_EQ(EncodeFRRequest(request), FrameOf(std::string(payload.begin(), payload.end())));
  const Bytes frame = EncodeFRRequest(request);
  // FrameOf uses the same constant as the encoder, so the literal 0x02 is what fixes the start
  // byte. The length counts the payload alone, here 5 + 7 + 4 + 7 = 23 bytes.
  EXPECT_EQ(frame[0], 0x02);
  EXPECT_EQ(GetU16(frame.data() + 1), payload.size());
}

TEST(FRFrames, RequestsAndRepliesComeBackWithEveryKindOfValue) {
  TFRReply reply;
  // The values sit at the edges: a sequence above 127 shows a sign mistake, the minimum integers
  // use the sign bit, and the doubles are exact in binary, so they can be compared for equality.
  reply.Sequence = 200;
  reply.Operation = opTaxReport;
  reply.Result = -5;
  reply.Text = "Нет связи"_cp;
  reply.Properties = {{dispPrice, TDrvValue::OfCurrency(std::numeric_limits<int64_t>::min())},
                      {dispQuantity, TDrvValue::OfDouble(-0.125)},
                      {dispDate, TDrvValue::OfDate(45000.75)},
                      {dispINN, TDrvValue::OfText(std::string(kFRMaxText, 'x'))},
                      {dispPaperAtExit, TDrvValue::OfBoolean(false)},
                      {dispMode, TDrvValue::OfInteger(std::numeric_limits<int32_t>::min())}};
  const Bytes frame = EncodeFRReply(reply);
  TFRFrameReader reader;
  TFRFrameReader::TFeed last = TFRFrameReader::TFeed::Nothing;
  for (uint8_t b : frame) last = reader.Feed(b);
  // Only the answer to the last byte is kept, so this holds when the frame is complete exactly at
  // its final checksum byte.
  ASSERT_EQ(last, TFRFrameReader::TFeed::Frame);
  TFRReply back;
  ASSERT_TRUE(DecodeFRReply(reader.Payload(), back));
  EXPECT_EQ(back.Sequence, 200);
  EXPECT_EQ(back.Operation, opTaxReport);
  EXPECT_EQ(back.Result, -5);
  EXPECT_EQ(back.Text, reply.Text);
  // An ASSERT, because the loop below indexes both lists by the size of the decoded one.
  ASSERT_EQ(back.Properties.size(), reply.Properties.size());
  for (size_t i = 0; i < back.Properties.size(); ++i) {
    EXPECT_EQ(back.Properties[i].Id, reply.Properties[i].Id);
    EXPECT_TRUE(back.Properties[i].Value == reply.Properties[i].Value) << i;
  }
  // A reply is no request, and the other way round.
  TFRRequest request;
  // The two kinds of message differ in their first byte, 0x51 for a request and 0x52 for a reply.
  EXPECT_FALSE(DecodeFRRequest(reader.Payload(), request));
}

TEST(FRFrames, TheReaderFindsFramesAmongNoiseAndInPieces) {
  const Bytes a = FrameOf("one");
  const Bytes b = FrameOf("two");
  Bytes stream = {0x00, 0xFF, 0x41};
  stream.insert(stream.end(), a.begin(), a.end());
  // A start byte whose length is out of range is none: the search goes on after it,
  // also when the length's first byte is itself a start byte.
  for (uint8_t x : {0x02, 0x00, 0x00, 0x02, 0x02, 0xFF, 0xFF}) stream.push_back(x);
  stream.insert(stream.end(), b.begin(), b.end());
  // A frame whose checksum is wrong is damaged; the next one is read.
  Bytes damaged = FrameOf("bad");
  // Index 4 is the second payload byte, after the start, the length and 'b'. The length stays
  // right, so the reader still knows where the damaged frame ends and where the next one starts.
  damaged[4] ^= 0x01;
  stream.insert(stream.end(), damaged.begin(), damaged.end());
  stream.insert(stream.end(), a.begin(), a.end());
  EXPECT_EQ(FramesIn(stream), (std::vector<std::string>{"one", "two", "!", "one"}));

  // The longest payload is read; one byte more is no length.
  const std::string longest(kFRMaxPayload, 'z');
  EXPECT_EQ(FramesIn(FrameOf(longest)), std::vector<std::string>{longest});
  Bytes tooLong = FrameOf(longest + "z");
  // Empty means no "!" either: a length out of range is passed over as noise, without a checksum
  // being compared.
  EXPECT_TRUE(FramesIn(tooLong).empty());
}

TEST(FRFrames, PayloadsThatBreakARuleAreRefusedWhole) {
  // A good reply without properties: 'R', sequence, operation, result, empty text, count.
  struct TCase {
    const char* name;
    const char* hex;
    // Whether DecodeFRReply has to accept the payload.
    bool reply;
  };
  // The good reply has 11 bytes: tag 1, sequence 1, operation 2, result 4, text length 2, count 1.
  // The other rows vary it: 01 04 is a text length of 1025, 61 a count of 97, and the doubles
  // ending in F8 7F and F0 3F are a NaN and 1.0.
  const TCase cases[] = {
      {"a good reply", "52 01 2C 00 00 00 00 00 00 00 00", true},
      {"a truncated reply", "52 01 2C 00 00 00 00 00 00 00", false},
      {"bytes after the last property", "52 01 2C 00 00 00 00 00 00 00 00 00", false},
      {"a text longer than it is", "52 01 2C 00 00 00 00 00 05 00 41 00", false},
      {"a text over the limit", "52 01 2C 00 00 00 00 00 01 04 41 00", false},
      {"a Boolean of 2", "52 01 2C 00 00 00 00 00 00 00 01 F3 00 02 02", false},
      {"an unknown kind", "52 01 2C 00 00 00 00 00 00 00 01 F3 00 09 00", false},
      {"a count over the limit", "52 01 2C 00 00 00 00 00 00 00 61", false},
      {"a double that is no number", "52 01 2C 00 00 00 00 00 00 00 01 C1 00 04 00 00 00 00 00 00 F8 7F",
       false},
      {"a double", "52 01 2C 00 00 00 00 00 00 00 01 C1 00 04 00 00 00 00 00 00 F0 3F", true},
      {"a request's tag", "51 01 2C 00 00 00 00 00 00 00 00", false},
  };
  for (const TCase& c : cases) {
    TFRReply reply;
    EXPECT_EQ(DecodeFRReply(test::HexBytes(c.hex), reply), c.reply) << c.name;
  }
  TFRRequest request;
  // A request has no result and no text, so its shortest form is five bytes: tag, sequence,
  // operation and count.
  EXPECT_TRUE(DecodeFRRequest(test::HexBytes("51 01 2C 00 00"), request));
  EXPECT_EQ(request.Operation, opGetStatus);
  EXPECT_FALSE(DecodeFRRequest(test::HexBytes("51 01 2C 00"), request));
  // The count promises one integer property, but only three of its four value bytes follow.
  EXPECT_FALSE(DecodeFRRequest(test::HexBytes("51 01 2C 00 01 BC 00 01 1E 00 00"), request));
}

TEST(FRFrames, WhatCannotBeAFrameIsNotWritten) {
  TFRRequest request;
  request.Operation = opSale;
  request.Properties.push_back({dispStringForPrinting, TDrvValue::OfText(std::string(kFRMaxText + 1, 'a'))});
  EXPECT_THROW(EncodeFRRequest(request), EZnException);
  // assign replaces the earlier properties, so each step breaks one rule alone; here every value
  // is valid and the count is one too many.
  request.Properties.assign(kFRMaxProperties + 1, {dispTax1, TDrvValue::OfInteger(0)});
  EXPECT_THROW(EncodeFRRequest(request), EZnException);
  request.Properties.assign(1, {dispQuantity, TDrvValue::OfDouble(std::nan(""))});
  EXPECT_THROW(EncodeFRRequest(request), EZnException);
  // Five long texts do not fit the payload.
  request.Properties.assign(5, {dispStringForPrinting, TDrvValue::OfText(std::string(kFRMaxText, 'a'))});
  EXPECT_THROW(EncodeFRRequest(request), EZnException);
}

TEST(FRFrames, EveryOperationCarriesThePasswordAndTheSaleItsFields) {
  for (int32_t op : FROperations()) {
    const auto reads = FROperationReads(op);
    EXPECT_NE(std::find(reads.begin(), reads.end(), dispPassword), reads.end()) << op;
  }
  EXPECT_EQ(FROperations().size(), 26u);
  // 7 is no operation, and an unknown code gives an empty list instead of raising.
  EXPECT_TRUE(FROperationReads(7).empty());
  const auto sale = FROperationReads(opSale);
  for (int32_t id : {dispSumm1, dispPrice, dispQuantity, dispDepartment, dispTax1, dispTax2, dispTax3,
                     dispTax4, dispStringForPrinting})
    EXPECT_NE(std::find(sale.begin(), sale.end(), id), sale.end()) << id;
}

TEST(FRFrames, ResultCodesHaveTheirTexts) {
  EXPECT_EQ(FRResultText(frOK), "Ошибок нет"_cp);
  EXPECT_EQ(FRResultText(frNoLink), "Нет связи"_cp);
  EXPECT_EQ(FRResultText(frCheckOpen), "Открыт чек - операция невозможна"_cp);
  // A code without a text of its own gets a general one that carries its number.
  EXPECT_EQ(FRResultText(77), "Ошибка 77"_cp);
}

}  // namespace
}  // namespace zn
