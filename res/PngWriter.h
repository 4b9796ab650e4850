#pragma once
// Writes 32-bit RGBA images as PNG files without an outside library: the image data is put in
// stored (uncompressed) deflate blocks inside a zlib stream, which every PNG reader takes.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace darvik::png {

// CRC-32 as PNG chunks use it (ISO 3309, reflected, polynomial 0xEDB88320), continued from `crc`.
std::uint32_t Crc32(std::span<const unsigned char> data, std::uint32_t crc = 0);

// The zlib stream checksum (RFC 1950), continued from `adler`.
std::uint32_t Adler32(std::span<const unsigned char> data, std::uint32_t adler = 1);

// The whole PNG file of a `width` x `height` image, `rgba` holding its rows top to bottom, four
// bytes a pixel, not premultiplied. Throws std::invalid_argument when the sizes do not match.
std::vector<unsigned char> EncodeRgba(int width, int height, std::span<const unsigned char> rgba);

// Writes `bytes` to `path`, replacing the file. Throws std::runtime_error when that fails.
void WriteFile(const std::string& path, std::span<const unsigned char> bytes);

} // namespace darvik::png
