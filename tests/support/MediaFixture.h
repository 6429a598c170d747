#pragma once

// Media files of chosen sizes for fixture backups: pictures made with Qt's QImage (JPEG, PNG)
// or a small GIF encoder of our own (Qt writes no GIF), WeChat voice stand-ins and a video
// stand-in. Every picture is a real, decodable image of exactly the requested size, with a
// pattern that depends on `seed` so that no two files are equal.
//
//     std::string jpeg = testkit::makeImage(120, 90, testkit::ImageFormat::Jpeg, 1);

#include <string>

namespace testkit {

enum class ImageFormat { Jpeg, Png, Gif };

std::string makeImage(unsigned width, unsigned height, ImageFormat format, unsigned seed = 0);

// A WeChat voice message stand-in: the client's header (0x02 "#!SILK_V3") followed by
// `frames` length-prefixed frames of pseudo-random bytes. It has the file's shape, not real
// speech.
std::string makeWchatVoiceStandIn(unsigned frames, unsigned seed = 0);

// An MP4 stand-in: an "ftyp" box and an empty "mdat" box.
std::string makeVideoStandIn(unsigned seed = 0);

} // namespace testkit
