#pragma once
// What an image file carries beside its pixels (EXIF, XMP, IPTC, a colour
// profile, CMYK colours, a lossless WebP encoding, several frames), and how a
// picture written anew takes the source's metadata along: the orientation set
// upright (the pixels were turned on reading), the pixel size and the EXIF
// thumbnail made to match the new picture.
#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>
#include <QString>

namespace image_meta {

struct Info {
    bool exif = false, xmp = false, iptc = false;
    bool icc = false;          // an embedded colour profile
    bool cmyk = false;         // a JPEG of four colour components (CMYK or YCCK)
    bool lossless = false;     // a WebP whose picture is a lossless (VP8L) bitstream
    int frames = 1;            // frames or pictures the file holds
    int orientation = 1;       // EXIF orientation, 1 (upright) when none is given
    bool progressive = false;  // a progressive JPEG
    // PNG chunks: gamma or primaries (gAMA, cHRM), a background colour (bKGD), a
    // modification time (tIME), and a colour profile of its own (iCCP).
    bool png_gamma = false, png_background = false, png_time = false, png_icc = false;
    bool png_interlaced = false;  // Adam7 interlacing
    // The file says it states no pixel density: a PNG without pHYs, a JFIF JPEG
    // whose density has no unit. The image reader then takes 96 dpi.
    bool no_resolution = false;
    bool metadata() const { return exif || xmp || iptc; }
};

// What the encoded bytes carry; nothing for what cannot be read.
Info inspect(const QByteArray &bytes);

// How a picture stored with an EXIF orientation is turned upright, as the
// image reader says it of the JPEGs it turns itself.
QImageIOHandler::Transformations transformation_of(int orientation);

// Which of them a file of `format` (the image writer's name: "jpeg", "png",
// "webp", "bmp", ...) can carry.
struct Holds {
    bool exif = false, xmp = false, iptc = false, icc = false;
    bool deep = false;   // 16 bits a channel
    bool alpha = false;  // transparency
    bool carry = false;  // `carry` can write metadata into it
};
Holds holds(const QByteArray &format);

// `encoded` (a picture just written as `format`, one that holds metadata) with the
// EXIF, XMP and IPTC of `source` put in, and `source`'s colour profile when
// `icc` is set and `encoded` has none of its own. EXIF and XMP then say the
// picture is upright and `picture`'s size, and an EXIF thumbnail of the source
// is made anew from `picture`. Throws FileError with the library's reason.
QByteArray carry(const QByteArray &source, const QByteArray &encoded, const QByteArray &format, const QImage &picture,
                 bool icc);

// A PNG or JPEG just written with the density of the picture, as one that
// states none: the PNG without its pHYs chunk, the JPEG's JFIF density 1:1
// without a unit. Other bytes come back as they are.
QByteArray without_resolution(const QByteArray &encoded);

// The text keys a picture read from a file carries that are metadata blocks of
// their own (PNG's raw EXIF or XMP text chunks): `carry` writes those, so the
// image writer must not write them a second time as text.
bool is_metadata_text(const QString &key);

}  // namespace image_meta
