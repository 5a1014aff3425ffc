// Image files for glTF: PNG and JPEG kept as they are, everything else stb_image reads re-encoded as
// PNG with stb_image_write, and pixels decoded where two maps become channels of one texture.
#include "images.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>

#include <sys/stat.h>

namespace vyrgltf {
namespace {

bool readFile(const std::string& path, std::vector<unsigned char>* bytes)
{
    struct stat status;
    // This comes before the open because opening a FIFO for reading can block; stat follows
    // symbolic links, so a link to a regular file passes.
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    std::ifstream file(path, std::ios::binary);
    bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    // An empty file succeeds with no bytes; it matches no signature, and the decoder then turns it
    // down.
    return file.is_open() && !file.bad();
}

bool startsWith(const std::vector<unsigned char>& bytes, const char* magic, size_t length)
{
    return bytes.size() >= length && std::memcmp(bytes.data(), magic, length) == 0;
}

struct FreePixels {
    void operator()(unsigned char* pixels) const { stbi_image_free(pixels); }
};
using DecodedPtr = std::unique_ptr<unsigned char, FreePixels>;

// Decodes bytes with channels components a pixel (0: as the file has them).
DecodedPtr decode(const std::vector<unsigned char>& bytes, int* width, int* height, int* channels, int wanted)
{
    // stb_image takes the length as an int, so a longer buffer is cut to INT_MAX rather than
    // wrapping negative.
    int size = static_cast<int>(std::min<size_t>(bytes.size(), INT_MAX));
    return DecodedPtr(stbi_load_from_memory(bytes.data(), size, width, height, channels, wanted));
}

// Where stbi_write_png_to_func puts the PNG; running out of memory is noted, not thrown through C.
struct Encoded {
    std::vector<unsigned char> bytes;
    bool outOfMemory;
};

void appendEncoded(void* context, void* data, int size)
{
    Encoded& encoded = *static_cast<Encoded*>(context);
    const unsigned char* from = static_cast<const unsigned char*>(data);
    try {
        encoded.bytes.insert(encoded.bytes.end(), from, from + size);
    } catch (const std::bad_alloc&) {
        // Later chunks may still be appended after a lost one, so the flag condemns the whole
        // result.
        encoded.outOfMemory = true;
    }
}

std::vector<unsigned char> pngOf(const unsigned char* pixels, int width, int height, int channels)
{
    Encoded encoded{{}, false};
    // The writer cannot see a failed append and may still report success, hence the second test.
    // Rows are tightly packed, so the stride is width * channels.
    if (!stbi_write_png_to_func(appendEncoded, &encoded, width, height, channels, pixels, width * channels) ||
        encoded.outOfMemory)
        throw std::bad_alloc();
    // A member of a local is not moved implicitly; without std::move the whole PNG would be
    // copied.
    return std::move(encoded.bytes);
}

} // namespace

bool readImageFile(const std::string& path, ImageFile* image)
{
    if (!readFile(path, &image->bytes))
        return false;
    // The leading bytes decide, not the file's extension, and a match returns below without
    // decoding.
    image->jpeg = startsWith(image->bytes, "\xff\xd8\xff", 3);
    image->reencoded = !image->jpeg && !startsWith(image->bytes, "\x89PNG\r\n\x1a\n", 8);
    if (!image->reencoded)
        return true;
    int width, height, channels;
    DecodedPtr pixels = decode(image->bytes, &width, &height, &channels, 0);
    if (!pixels)
        return false;
    image->bytes = pngOf(pixels.get(), width, height, channels);
    return true;
}

bool decodeImageFile(const std::string& path, Pixels* pixels)
{
    std::vector<unsigned char> bytes;
    if (!readFile(path, &bytes))
        return false;
    int channels;
    // Asking for 4 components gives files without alpha an alpha of 255; channels still receives
    // the file's own count.
    DecodedPtr decoded = decode(bytes, &pixels->width, &pixels->height, &channels, 4);
    if (!decoded)
        return false;
    pixels->rgba.assign(decoded.get(), decoded.get() + size_t(pixels->width) * size_t(pixels->height) * 4);
    return true;
}

unsigned char sampleChannel(const Pixels& pixels, char channel, int x, int y, int width, int height)
{
    // With x in 0..width-1 the column stays below pixels.width: x 3 of width 4 over 8 pixels gives
    // 3 * 8 / 4 = 6. The 64-bit product cannot overflow.
    int column = static_cast<int>(int64_t{x} * pixels.width / width);
    int row = static_cast<int>(int64_t{y} * pixels.height / height);
    const unsigned char* pixel = &pixels.rgba[(size_t(row) * size_t(pixels.width) + size_t(column)) * 4];
    switch (channel) {
    case 'r': return pixel[0];
    case 'g': return pixel[1];
    case 'b': return pixel[2];
    case 'm': return pixel[3];
    default: // the luminance, with the weights of Rec. 601
        // The weights sum to 1000 and 500 rounds to nearest, so white stays 255 and pure red gives
        // 76745 / 1000 = 76.
        return static_cast<unsigned char>((299 * pixel[0] + 587 * pixel[1] + 114 * pixel[2] + 500) / 1000);
    }
}

std::vector<unsigned char> encodePng(const Pixels& pixels)
{
    return pngOf(pixels.rgba.data(), pixels.width, pixels.height, 4);
}

} // namespace vyrgltf
