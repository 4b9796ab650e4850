// The PNG files of the icon theme, read back with libpng and zlib: the encoder's own checksums
// against zlib's, images of every stored-block layout, and the icons the build drew.

#include "res/Icon.h"
#include "res/PngWriter.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using darvik::png::Adler32;
using darvik::png::Crc32;
using darvik::png::EncodeRgba;

struct Decoded {
    bool ok = false;
    std::string message; // libpng's error or warning
    int width = 0;
    int height = 0;
    png_uint_32 format = 0; // the file's own format, as libpng reads it
    std::vector<unsigned char> rgba;
};

// libpng's simplified reader: it checks the signature, every chunk's CRC and the zlib stream
// (its Adler-32 included), and reports warnings as well as errors.
Decoded Decode(const std::vector<unsigned char>& file) {
    Decoded out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
        out.message = image.message;
        return out;
    }
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.format = image.format;
    image.format = PNG_FORMAT_RGBA;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    out.ok = png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) != 0 &&
             image.warning_or_error == 0;
    out.message = image.message;
    png_image_free(&image);
    return out;
}

std::vector<unsigned char> Noise(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<unsigned char> bytes(size);
    for (unsigned char& byte : bytes)
        byte = static_cast<unsigned char>(random());
    return bytes;
}

std::vector<unsigned char> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void ExpectRoundTrip(int width, int height, unsigned seed) {
    const std::vector<unsigned char> pixels = Noise(static_cast<std::size_t>(width) * height * 4, seed);
    const Decoded decoded = Decode(EncodeRgba(width, height, pixels));
    ASSERT_TRUE(decoded.ok) << width << "x" << height << ": " << decoded.message;
    EXPECT_EQ(decoded.width, width);
    EXPECT_EQ(decoded.height, height);
    EXPECT_EQ(decoded.rgba, pixels) << width << "x" << height;
}

TEST(PngChecksumTests, CrcAndAdlerGiveTheKnownValuesOfTheCheckString) {
    const std::string check = "123456789";
    const std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(check.data()),
                                               check.size());
    EXPECT_EQ(Crc32(bytes), 0xCBF43926u);
    EXPECT_EQ(Adler32(bytes), 0x091E01DEu);
    EXPECT_EQ(Crc32({}), 0u);
    EXPECT_EQ(Adler32({}), 1u);
}

TEST(PngChecksumTests, MatchZlibOverLongRunsAndInPieces) {
    // All 0xFF is where deferred modulo reductions overflow first; noise covers the rest.
    std::vector<std::vector<unsigned char>> inputs = {std::vector<unsigned char>(300000, 0xFF),
                                                      Noise(200003, 7), Noise(5552, 8), Noise(5553, 9)};
    for (const std::vector<unsigned char>& data : inputs) {
        const auto size = static_cast<uInt>(data.size());
        EXPECT_EQ(Crc32(data), crc32(crc32(0, nullptr, 0), data.data(), size)) << data.size();
        EXPECT_EQ(Adler32(data), adler32(adler32(0, nullptr, 0), data.data(), size)) << data.size();
        // Continued from a first part, as a caller hashing a stream piecewise does.
        const std::size_t cut = data.size() / 3;
        const std::span<const unsigned char> all(data);
        EXPECT_EQ(Crc32(all.subspan(cut), Crc32(all.first(cut))), Crc32(all)) << data.size();
        EXPECT_EQ(Adler32(all.subspan(cut), Adler32(all.first(cut))), Adler32(all)) << data.size();
    }
}

TEST(PngEncoderTests, ImagesOfEveryBlockLayoutReadBackExactly) {
    // The image data is one filter byte and 4 bytes a pixel per row, in stored blocks of at
    // most 65535 bytes.
    ExpectRoundTrip(1, 1, 1);     // 5 bytes
    ExpectRoundTrip(64, 255, 2);  // 65535 bytes: one full block
    ExpectRoundTrip(64, 256, 3);  // 65792: a full block and a short one
    ExpectRoundTrip(321, 102, 4); // 131070: exactly two full blocks
    ExpectRoundTrip(700, 300, 5); // several blocks, rows across block boundaries
    ExpectRoundTrip(3, 1000, 6);  // tall and narrow
}

TEST(PngEncoderTests, FilesAreEightBitRgbaWithTransparency) {
    const Decoded decoded = Decode(EncodeRgba(2, 2, std::vector<unsigned char>(16, 0x80)));
    ASSERT_TRUE(decoded.ok) << decoded.message;
    EXPECT_EQ(decoded.format, static_cast<png_uint_32>(PNG_FORMAT_RGBA));
}

TEST(PngEncoderTests, RejectsPixelDataThatDoesNotFitTheSize) {
    EXPECT_THROW(EncodeRgba(2, 2, std::vector<unsigned char>(15)), std::invalid_argument);
    EXPECT_THROW(EncodeRgba(2, 2, std::vector<unsigned char>(17)), std::invalid_argument);
    EXPECT_THROW(EncodeRgba(0, 0, {}), std::invalid_argument);
    EXPECT_THROW(EncodeRgba(-1, -4, std::vector<unsigned char>(16)), std::invalid_argument);
}

TEST(IconThemeFileTests, TheBuiltIconsAreTheApplicationIconAtTheirSizes) {
    for (int size : {DARVIK_ICON_SIZES}) {
        const std::string path = std::string(DARVIK_ICON_DIR) + "/darvik-" + std::to_string(size) + ".png";
        const Decoded decoded = Decode(ReadFile(path));
        ASSERT_TRUE(decoded.ok) << path << ": " << decoded.message;
        EXPECT_EQ(decoded.width, size) << path;
        EXPECT_EQ(decoded.height, size) << path;
        EXPECT_EQ(decoded.format, static_cast<png_uint_32>(PNG_FORMAT_RGBA)) << path;
        EXPECT_EQ(decoded.rgba, RenderAppIcon(size)) << path;
    }
}

} // namespace
