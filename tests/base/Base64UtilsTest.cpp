/*
 * Checks the Base64 encoder and decoders of Base64Utils against each other and against fixed
 * texts. Decoded text comes back either as a narrow string, which ends at the first zero byte, or
 * as a ByteArray, which keeps every byte. Both decoders answer empty or null for malformed input,
 * while isBase64String applies a looser check. Further cases cover the buffer length helpers,
 * white space skipped anywhere, and faults found after many whole groups.
 */
#include "base/Base64Utils.h"

#include <gtest/gtest.h>

#include "base/ByteArray.h"
#include "base/EncodingUtils.h"

using krel_std::Base64Utils;
using krel_std::ByteArray;

TEST(Base64Utils, RoundTripsEveryPaddingLength) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all.push_back(static_cast<char>(b));
    }
    // Steps of 37 give lengths 0, 37, 74, 111, 148, 185 and 222, whose remainders modulo 3 cycle
    // through 0, 1 and 2, so every padding form is met. Each slice is taken from the end of all,
    // so every non-empty slice includes byte 255.
    for (size_t n = 0; n <= all.size(); n += 37) {
        const std::string bytes = all.substr(all.size() - n);
        const std::string text = Base64Utils::mbcsToBase64(bytes);
        EXPECT_EQ(text.size() % 4, 0u);
        EXPECT_EQ(text.find_first_not_of(alphabet + "="), std::string::npos);
        const boost::shared_ptr<ByteArray> decoded = Base64Utils::base64ToByteArray(text);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->toString(), bytes);
    }
}

TEST(Base64Utils, EncodesKnownTexts) {
    EXPECT_EQ(Base64Utils::mbcsToBase64(""), "");
    EXPECT_EQ(Base64Utils::mbcsToBase64("a"), "YQ==");
    EXPECT_EQ(Base64Utils::mbcsToBase64("ab"), "YWI=");
    EXPECT_EQ(Base64Utils::mbcsToBase64("abc"), "YWJj");
    // The two high bytes make the last two alphabet characters appear together, followed by one
    // padding sign.
    EXPECT_EQ(Base64Utils::byteArrayToBase64(ByteArray(std::string("\xFB\xFF", 2))), "+/8=");
}

// The expectations fit 4 * (n / 3 + 1) + 1 with integer division: 0 bytes give 5, 3 give 9, and 4
// also give 9. Eight characters of text give 8 / 4 * 3 + 1 = 7.
TEST(Base64Utils, ComputesBufferLengths) {
    EXPECT_EQ(Base64Utils::getBase64StringLength(std::string()), 5u);
    EXPECT_EQ(Base64Utils::getBase64StringLength(std::string("abc")), 9u);
    EXPECT_EQ(Base64Utils::getBase64StringLength(ByteArray(4L)), 9u);
    EXPECT_EQ(Base64Utils::getMbcsStringLength("YWJjYWJj"), 7u);
}

TEST(Base64Utils, SkipsWhiteSpace) {
    EXPECT_EQ(Base64Utils::base64ToMbcs("YW Jj\r\n"), "abc");
    EXPECT_EQ(Base64Utils::base64ToMbcs("YQ= ="), "a");
    EXPECT_EQ(Base64Utils::base64ToMbcs("\tY\nQ==  "), "a");
    EXPECT_TRUE(Base64Utils::isBase64String(""));
    EXPECT_EQ(Base64Utils::base64ToMbcs(""), "");
}

// Each text breaks one rule: missing or short padding, data after padding, nonzero bits left over
// in the last character, padding first, a character outside the alphabet, too much padding, or a
// byte above 127. Both decoders must refuse it.
TEST(Base64Utils, RejectsMalformedTexts) {
    for (const std::string text :
         {"YQ", "YQ=", "YQ==a", "YR==", "=YQ", "Y$Q=", "Y===", "YWJ\xC3"}) {
        EXPECT_EQ(Base64Utils::base64ToMbcs(text), "") << text;
        EXPECT_FALSE(Base64Utils::base64ToByteArray(text)) << text;
    }
}

// Unlike the decoders, the check without a target lets "YR==" pass, even though its R leaves
// nonzero bits over.
TEST(Base64Utils, CheckWithoutTargetAcceptsLeftoverBitsAfterPadding) {
    EXPECT_TRUE(Base64Utils::isBase64String("YR=="));
    EXPECT_FALSE(Base64Utils::isBase64String("YQ"));
    EXPECT_FALSE(Base64Utils::isBase64String("Y$=="));
}

TEST(Base64Utils, NarrowResultStopsAtFirstZeroWhileByteArrayKeepsAll) {
    const std::string text = Base64Utils::mbcsToBase64(std::string("A\0B", 3));
    EXPECT_EQ(Base64Utils::base64ToMbcs(text), "A");
    EXPECT_EQ(krel_std::EncodingUtils::convertBase64ToMbcs(text), "A");
    EXPECT_EQ(Base64Utils::base64ToByteArray(text)->toString(), std::string("A\0B", 3));
}

namespace {

// Every byte value many times over, so that a text runs through many whole groups.
std::string longBytes() {
    std::string bytes;
    for (int i = 0; i < 3000; ++i) {
        // Because 37 and 256 share no factor, any 256 consecutive values of i give each byte once,
        // so 3000 values give each byte 11 or 12 times.
        bytes.push_back(static_cast<char>((i * 37 + 11) % 256));
    }
    return bytes;
}

} // namespace

TEST(Base64Utils, LongTextDecodesTheSameWithLineBreaksAnywhere) {
    const std::string bytes = longBytes();
    const std::string text = Base64Utils::mbcsToBase64(bytes);
    // A width of 7 splits groups of four across lines, and a width of 1 puts CR LF after every
    // character, so the decoder must skip white space at any position.
    for (size_t width : {76u, 7u, 1u}) {
        std::string wrapped;
        for (size_t i = 0; i < text.size(); i += width) {
            wrapped += text.substr(i, width) + "\r\n";
        }
        const boost::shared_ptr<ByteArray> decoded = Base64Utils::base64ToByteArray(wrapped);
        ASSERT_TRUE(decoded) << width;
        EXPECT_EQ(decoded->toString(), bytes) << width;
    }
}

TEST(Base64Utils, FaultAfterManyWholeGroupsIsStillFound) {
    // Three hundred bytes make exactly 100 groups without padding, so each faulty tail starts
    // after 400 valid characters.
    const std::string groups = Base64Utils::mbcsToBase64(std::string(300, 'x'));
    for (const std::string tail : {"Y$Q=", "YR==", "YQ", "YQ=", "YQ==a", "=YQ="}) {
        EXPECT_FALSE(Base64Utils::base64ToByteArray(groups + tail)) << tail;
        EXPECT_EQ(Base64Utils::base64ToMbcs(groups + tail), "") << tail;
    }
    EXPECT_TRUE(Base64Utils::isBase64String(groups + "YR=="));
    EXPECT_FALSE(Base64Utils::isBase64String(groups + "YQ"));
    EXPECT_EQ(Base64Utils::base64ToMbcs(groups + "YQ=="), std::string(300, 'x') + "a");
}

TEST(Base64Utils, NarrowResultOfLongTextStopsAtItsFirstZero) {
    std::string bytes(1000, 'b');
    bytes[700] = '\0';
    const std::string text = Base64Utils::mbcsToBase64(bytes);
    EXPECT_EQ(Base64Utils::base64ToMbcs(text), std::string(700, 'b'));
    EXPECT_EQ(Base64Utils::base64ToByteArray(text)->toString(), bytes);
}

TEST(Base64Utils, EveryLengthDecodesBackWholeToTheLastByte) {
    const std::string bytes = longBytes().substr(0, 64);
    for (size_t n = 0; n <= bytes.size(); ++n) {
        const std::string text = Base64Utils::mbcsToBase64(bytes.substr(0, n));
        const boost::shared_ptr<ByteArray> decoded = Base64Utils::base64ToByteArray(text);
        ASSERT_TRUE(decoded) << n;
        EXPECT_EQ(decoded->toString(), bytes.substr(0, n)) << n;
    }
}

TEST(Base64Utils, TextEndsAtItsFirstZeroCharacter) {
    const std::string text = Base64Utils::mbcsToBase64(std::string(60, 'z'));
    // The zero lands at the start of a group each time. For cut 8 the narrow decoder returns the
    // first two groups, 6 characters, and the text counts as valid because it ends at that zero.
    for (size_t cut = 0; cut < text.size(); cut += 4) {
        std::string held = text;
        held[cut] = '\0';
        EXPECT_EQ(Base64Utils::base64ToMbcs(held), std::string(cut / 4 * 3, 'z')) << cut;
        EXPECT_TRUE(Base64Utils::isBase64String(held)) << cut;
    }
}
