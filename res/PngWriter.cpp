/*
 * Builds a PNG file in memory. Each image row gets a leading filter byte. The rows are then
 * wrapped into a zlib stream of stored blocks, closed by an Adler-32 checksum. The file is the
 * signature followed by the IHDR, IDAT and IEND chunks, each ending in a CRC-32 over its type and
 * data. WriteFile then puts the finished bytes on disk.
 */
#include "res/PngWriter.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace darvik::png {

namespace {

// Built once, on first use, by a function-local static. Each of the 256 entries is its byte value
// run through eight shift-and-xor steps.
const std::array<std::uint32_t, 256>& CrcTable() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

void PutBigEndian(std::vector<unsigned char>& out, std::uint32_t value) {
    out.push_back(static_cast<unsigned char>(value >> 24));
    out.push_back(static_cast<unsigned char>(value >> 16));
    out.push_back(static_cast<unsigned char>(value >> 8));
    out.push_back(static_cast<unsigned char>(value));
}

// Length, type, data and the CRC over type and data.
void PutChunk(std::vector<unsigned char>& out, const char (&type)[5], std::span<const unsigned char> data) {
    // The length counts only the data, not the type or the CRC.
    PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    // The CRC covers everything appended from `typeAt` on, which is the type and the data but not
    // the length.
    PutBigEndian(out, Crc32(std::span(out).subspan(typeAt)));
}

// A zlib stream of stored deflate blocks (RFC 1950/1951), each holding at most 65535 bytes.
std::vector<unsigned char> StoredZlib(std::span<const unsigned char> raw) {
    constexpr std::size_t BLOCK = 65535;
    std::vector<unsigned char> out;
    // Room for the raw bytes, 5 header bytes per block, the 2-byte zlib header and the 4-byte
    // checksum.
    out.reserve(raw.size() + raw.size() / BLOCK * 5 + 11);
    out.push_back(0x78); // deflate, 32 KiB window
    out.push_back(0x01); // no preset dictionary, fastest; 0x7801 is a multiple of 31
    std::size_t at = 0;
    // A do-while, so empty input still yields one final block of length zero. For example, 70,000
    // bytes become one block of 65535 and a final one of 4465.
    do {
        const std::size_t length = std::min(BLOCK, raw.size() - at);
        const bool last = at + length == raw.size();
        out.push_back(last ? 1 : 0); // BFINAL, BTYPE 00 (stored), padded to the byte
        out.push_back(static_cast<unsigned char>(length));
        out.push_back(static_cast<unsigned char>(length >> 8));
        // NLEN is the one's complement of LEN, and both are stored low byte first.
        out.push_back(static_cast<unsigned char>(~length));
        out.push_back(static_cast<unsigned char>(~length >> 8));
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                   raw.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    } while (at < raw.size());
    PutBigEndian(out, Adler32(raw));
    return out;
}

} // namespace

std::uint32_t Crc32(std::span<const unsigned char> data, std::uint32_t crc) {
    const std::array<std::uint32_t, 256>& table = CrcTable();
    // Inverting before and after lets a result be continued: Crc32(b, Crc32(a)) equals the CRC of
    // a followed by b.
    crc = ~crc;
    for (unsigned char byte : data)
        crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::uint32_t Adler32(std::span<const unsigned char> data, std::uint32_t adler) {
    constexpr std::uint32_t MOD = 65521;
    // 5552 bytes is the most that can be summed before the 32-bit sums could overflow.
    constexpr std::size_t RUN = 5552;
    // The default `adler` of 1 starts `a` at 1 and `b` at 0. Both are reduced after every run of
    // RUN bytes.
    std::uint32_t a = adler & 0xFFFF;
    std::uint32_t b = adler >> 16;
    for (std::size_t at = 0; at < data.size(); at += RUN) {
        const std::size_t end = std::min(data.size(), at + RUN);
        for (std::size_t i = at; i < end; ++i) {
            a += data[i];
            b += a;
        }
        a %= MOD;
        b %= MOD;
    }
    return (b << 16) | a;
}

std::vector<unsigned char> EncodeRgba(int width, int height, std::span<const unsigned char> rgba) {
    if (width <= 0 || height <= 0)
        throw std::invalid_argument("PNG image without pixels");
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    // A 16×16 image must come with exactly 1024 bytes.
    if (rgba.size() != rowBytes * static_cast<std::size_t>(height))
        throw std::invalid_argument("PNG pixel data does not match the image size");

    // Every row starts with its filter type, 0 (none).
    std::vector<unsigned char> raw;
    // Each row takes 4 × width bytes, plus one for its filter byte.
    raw.reserve((rowBytes + 1) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        const auto row = rgba.subspan(static_cast<std::size_t>(y) * rowBytes, rowBytes);
        raw.insert(raw.end(), row.begin(), row.end());
    }

    std::vector<unsigned char> header;
    PutBigEndian(header, static_cast<std::uint32_t>(width));
    PutBigEndian(header, static_cast<std::uint32_t>(height));
    header.push_back(8); // bits per sample
    header.push_back(6); // colour type: truecolour with alpha
    header.push_back(0); // compression: deflate
    header.push_back(0); // filter method: adaptive
    header.push_back(0); // no interlace

    static constexpr unsigned char SIGNATURE[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> file(std::begin(SIGNATURE), std::end(SIGNATURE));
    PutChunk(file, "IHDR", header);
    PutChunk(file, "IDAT", StoredZlib(raw));
    PutChunk(file, "IEND", {});
    return file;
}

void WriteFile(const std::string& path, std::span<const unsigned char> bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        throw std::runtime_error(path + ": " + std::strerror(errno));
    // fclose is called even after a short write. A close failure also counts, since buffered bytes
    // may only reach the file then. Opening with "wb" has already truncated any existing file,
    // even if the write then fails.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed)
        throw std::runtime_error(path + ": cannot write the file");
}

} // namespace darvik::png
