// Image files for glTF (images.cpp): their bytes as glTF takes them, and their pixels decoded for
// maps that glTF holds in channels of one texture.
#ifndef VYR_GLTF_IMAGES_H
#define VYR_GLTF_IMAGES_H

#include <string>
#include <vector>

namespace vyrgltf {

// An image file as glTF takes it: PNG and JPEG files as they are, any other format stb_image reads
// re-encoded as PNG (reencoded true).
struct ImageFile {
    std::vector<unsigned char> bytes;
    bool jpeg;
    bool reencoded;
};

// False when path is not a regular file (a map naming a device would be read without end), cannot be
// read, or is no image stb_image reads.
bool readImageFile(const std::string& path, ImageFile* image);

// Decoded pixels, four bytes each (red, green, blue, alpha), row by row from the top.
struct Pixels {
    int width;
    int height;
    std::vector<unsigned char> rgba;
};

// False where readImageFile would be.
bool decodeImageFile(const std::string& path, Pixels* pixels);
// The value of a scalar map's channel at pixel (x, y) of a width x height image, from the pixel of
// pixels nearest to it: channel is a map's -imfchan, r, g, b, m (matte: alpha), or l and z and 0
// (not given) for the luminance.
unsigned char sampleChannel(const Pixels& pixels, char channel, int x, int y, int width, int height);
// pixels as PNG.
std::vector<unsigned char> encodePng(const Pixels& pixels);

} // namespace vyrgltf

#endif
