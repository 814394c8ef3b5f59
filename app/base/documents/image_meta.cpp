/*
 * Finds out what an encoded picture carries besides its pixels, and moves that metadata into a
 * newly encoded copy. Small scanners walk the JPEG, PNG and WebP structure byte by byte for facts
 * such as colour components or interlacing, while Exiv2 reads and writes EXIF, XMP, IPTC and
 * colour profiles. Inspection swallows library errors and returns what it has found so far,
 * whereas carrying metadata over turns them into a FileError. What is carried depends on the table
 * of what each target format holds, and size, orientation and thumbnail entries are first brought
 * in line with the new picture.
 */
#include "base/documents/image_meta.h"
#include "base/core/errors.h"
#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <memory>
#include <mutex>

// exiv2 0.27 still hands out std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

namespace image_meta {

namespace {

// EXIF thumbnails are small by the standard's custom: 160 px on the long side.
constexpr int THUMB_SIDE = 160;

// The cast matters where char is signed: a byte 0xFF would otherwise compare as -1 and match no
// marker. The index is not checked here, so callers test the size first.
quint8 at(const QByteArray &b, qsizetype i) { return quint8(b[i]); }

// Whether a JPEG's frame header names four colour components (CMYK, or YCCK).
bool jpeg_cmyk(const QByteArray &b)
{
    if (b.size() < 4 || at(b, 0) != 0xFF || at(b, 1) != 0xD8) return false;
    qsizetype pos = 2;
    // Each round needs four bytes: 0xFF, the marker and a two-byte length.
    while (pos + 4 <= b.size()) {
        if (at(b, pos) != 0xFF) return false;
        const quint8 marker = at(b, pos + 1);
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // markers without a length
            pos += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return false;  // the picture's end or data before any frame header
        const int len = (at(b, pos + 2) << 8) | at(b, pos + 3);
        // C4, C8 and CC lie in the range of the frame headers but are not frame headers.
        const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        // After marker (2), length (2), precision (1), height (2) and width (2), the component
        // count is at offset 9.
        if (sof) return pos + 9 < b.size() && at(b, pos + 9) == 4;
        // The length counts its own two bytes but not the marker's. A segment FF E0 00 10 has
        // length 16, so the next marker is 18 bytes on.
        pos += 2 + len;
    }
    return false;
}

// Whether a JPEG's frame header is a progressive one (SOF2, SOF6, SOF10, SOF14).
bool jpeg_progressive(const QByteArray &b)
{
    if (b.size() < 4 || at(b, 0) != 0xFF || at(b, 1) != 0xD8) return false;
    qsizetype pos = 2;
    while (pos + 4 <= b.size()) {
        if (at(b, pos) != 0xFF) return false;
        const quint8 marker = at(b, pos + 1);
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            pos += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return false;
        if (marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE) return true;
        // Any other frame header settles the question: the picture is not progressive.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) return false;
        pos += 2 + ((at(b, pos + 2) << 8) | at(b, pos + 3));
    }
    return false;
}

quint32 be32(const QByteArray &b, qsizetype i)
{
    // Each byte is widened before its shift; as a plain int, a high byte of 0x80 or more shifted
    // by 24 would run into the sign bit. The caller makes sure that four bytes are there.
    return quint32(at(b, i)) << 24 | quint32(at(b, i + 1)) << 16 | quint32(at(b, i + 2)) << 8 | quint32(at(b, i + 3));
}

// The ancillary PNG chunks a picture written anew may not carry on.
void png_chunks(const QByteArray &b, Info &info)
{
    if (!b.startsWith("\x89PNG\r\n\x1a\n")) return;
    qsizetype pos = 8;
    bool density = false;
    // IHDR comes first; its last byte is the interlace method.
    if (b.size() >= 29 && b.mid(12, 4) == "IHDR") info.png_interlaced = at(b, 28) == 1;
    while (pos + 8 <= b.size()) {
        const quint32 len = be32(b, pos);
        const QByteArray type = b.mid(pos + 4, 4);
        if (type == "gAMA" || type == "cHRM") info.png_gamma = true;
        else if (type == "bKGD") info.png_background = true;
        else if (type == "tIME") info.png_time = true;
        else if (type == "iCCP") info.png_icc = true;
        else if (type == "pHYs") density = true;
        // The missing density is reported only once IEND is reached, since until then a pHYs chunk
        // could still follow. Data that ends earlier leaves the field as it was.
        if (type == "IEND") info.no_resolution = !density;
        // A length beyond the whole data cannot be right, so the walk ends there instead of
        // jumping by it.
        if (type == "IEND" || len > quint32(b.size())) return;
        // The 12 bytes are the length, the type and the checksum, four each, around the chunk's
        // data.
        pos += 12 + qsizetype(len);
    }
}

// A JFIF header right after the start of a JPEG, long enough to hold its density.
bool is_jfif(const QByteArray &b)
{
    // The unit byte is at 13 and the two densities at 14 to 17, hence at least 18 bytes. The
    // explicit length 5 makes the closing zero byte part of the comparison.
    return b.size() >= 18 && at(b, 0) == 0xFF && at(b, 1) == 0xD8 && at(b, 2) == 0xFF && at(b, 3) == 0xE0
           && b.mid(6, 5) == QByteArray("JFIF\0", 5);
}

// Such a header whose density unit byte is 0.
bool jfif_without_unit(const QByteArray &b) { return is_jfif(b) && at(b, 13) == 0; }

quint32 le32(const QByteArray &b, qsizetype i)
{
    // WebP is a RIFF format, whose sizes are little-endian, unlike those of PNG and JPEG.
    return quint32(at(b, i)) | quint32(at(b, i + 1)) << 8 | quint32(at(b, i + 2)) << 16 | quint32(at(b, i + 3)) << 24;
}

// Whether a WebP's picture is a lossless bitstream: its first picture chunk is
// "VP8L" (in the simple form, or after the extended header "VP8X").
bool webp_lossless(const QByteArray &b)
{
    if (b.size() < 20 || !b.startsWith("RIFF") || b.mid(8, 4) != "WEBP") return false;
    // The first chunk follows the 12 bytes of "RIFF", file size and "WEBP".
    qsizetype pos = 12;
    while (pos + 8 <= b.size()) {
        const QByteArray fourcc = b.mid(pos, 4);
        if (fourcc == "VP8L") return true;
        if (fourcc == "VP8 ") return false;
        const quint32 size = le32(b, pos + 4);
        if (fourcc == "ANMF") {
            // A frame: 16 bytes of placing, then its own chunks (an alpha chunk
            // before a lossy picture only).
            qsizetype sub = pos + 8 + 16;
            const qsizetype end = std::min<qsizetype>(b.size(), pos + 8 + qsizetype(size));
            while (sub + 8 <= end) {
                const QByteArray inner = b.mid(sub, 4);
                if (inner == "VP8L") return true;
                if (inner == "VP8 ") return false;
                const quint32 n = le32(b, sub + 4);
                sub += 8 + qsizetype(n) + (n & 1);
            }
            // Only the first frame of an animation is looked into; its picture chunk decides for
            // the whole file.
            return false;
        }
        // Chunks are padded to an even length that their size does not include: a size of 5 moves
        // on by 8 + 5 + 1 = 14 bytes.
        pos += 8 + qsizetype(size) + (size & 1);
    }
    return false;
}

// Whether EXIF says anything of the picture beyond how its pixels are laid out:
// a TIFF's own structure reads as EXIF too, and an orientation is applied on reading.
bool telling_exif(const Exiv2::ExifData &exif)
{
    static const char *const layout[] = {"NewSubfileType",
                                         "SubfileType",
                                         "ImageWidth",
                                         "ImageLength",
                                         "BitsPerSample",
                                         "Compression",
                                         "PhotometricInterpretation",
                                         "FillOrder",
                                         "StripOffsets",
                                         "Orientation",
                                         "SamplesPerPixel",
                                         "RowsPerStrip",
                                         "StripByteCounts",
                                         "XResolution",
                                         "YResolution",
                                         "PlanarConfiguration",
                                         "ResolutionUnit",
                                         "Predictor",
                                         "ColorMap",
                                         "TileWidth",
                                         "TileLength",
                                         "TileOffsets",
                                         "TileByteCounts",
                                         "ExtraSamples",
                                         "SampleFormat",
                                         "YCbCrCoefficients",
                                         "YCbCrSubSampling",
                                         "YCbCrPositioning",
                                         "ReferenceBlackWhite",
                                         "ExifTag",
                                         "GPSTag",
                                         "InterColorProfile",
                                         "XMLPacket",
                                         "IPTCNAA"};
    for (const Exiv2::Exifdatum &d : exif) {
        // An entry outside the main image group, such as one of the photo group, is enough by
        // itself. Within the main group only a tag missing from the list counts, for instance
        // Make.
        if (d.groupName() != "Image") return true;
        const std::string tag = d.tagName();
        if (std::none_of(std::begin(layout), std::end(layout), [&](const char *n) { return tag == n; })) return true;
    }
    return false;
}

void quiet_library()
{
    // The log level is one setting for the whole process, so it is set once, even when several
    // threads get here together.
    static std::once_flag once;
    std::call_once(once, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
}

// A view, not a copy: the byte array has to stay alive and unchanged for as long as the library
// reads from the pointer.
const Exiv2::byte *data_of(const QByteArray &b) { return reinterpret_cast<const Exiv2::byte *>(b.constData()); }

// Scales to fit a square of THUMB_SIDE, so 4000 x 3000 becomes 160 x 120; a smaller picture is
// enlarged to it. An empty result means that the encoding failed.
QByteArray jpeg_thumbnail(const QImage &picture)
{
    QImage small = picture.scaled(THUMB_SIDE, THUMB_SIDE, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_RGB32);
    // A thumbnail carries no metadata of its own (readers stumble on it): its
    // colours go to sRGB, which is what a picture without a profile means.
    if (small.colorSpace().isValid()) small.convertToColorSpace(QColorSpace::SRgb);
    // The conversion leaves the image tagged as sRGB; clearing the tag keeps the writer from
    // embedding a profile.
    small.setColorSpace(QColorSpace());
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    QImageWriter w(&buf, "jpeg");
    w.setQuality(80);
    return w.write(small) ? bytes : QByteArray();
}

// Sets an existing EXIF entry; one the source did not have stays absent.
template <class V> void set_if_present(Exiv2::ExifData &exif, const char *key, V value)
{
    // The C++ type of the value decides the EXIF type of the entry, which is why callers cast to
    // uint16_t or uint32_t.
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it != exif.end()) *it = value;
}

// The same for XMP, where numbers are stored as text.
void set_if_present(Exiv2::XmpData &xmp, const char *key, const std::string &value)
{
    const auto it = xmp.findKey(Exiv2::XmpKey(key));
    if (it != xmp.end()) *it = value;
}

}  // namespace

// Works on a copy and changes only the density fields, so the picture data is not encoded again.
// Data that is neither PNG nor a JPEG starting with a JFIF header comes back as it was.
QByteArray without_resolution(const QByteArray &encoded)
{
    QByteArray b = encoded;
    if (b.startsWith("\x89PNG\r\n\x1a\n")) {
        qsizetype pos = 8;
        while (pos + 12 <= b.size()) {
            const quint32 len = be32(b, pos);
            if (len > quint32(b.size())) break;
            const QByteArray type = b.mid(pos + 4, 4);
            if (type == "pHYs") {
                // Removes the whole chunk with its length, type and checksum: 21 bytes for the
                // usual 9 bytes of data. Checksums cover single chunks, so the others remain
                // valid.
                b.remove(pos, 12 + qsizetype(len));
                break;
            }
            if (type == "IEND" || type == "IDAT") break;  // pHYs stands before the picture data
            pos += 12 + qsizetype(len);
        }
    } else if (is_jfif(b)) {
        // Unit 0 makes the two densities a mere ratio, and 1 to 1 (big-endian, 00 01 each) stands
        // for square pixels.
        b[13] = 0;
        b[14] = 0;
        b[15] = 1;
        b[16] = 0;
        b[17] = 1;
    }
    return b;
}

// The scanners run first and need no library. Each checks for its own signature, so they can all
// be run on any format.
Info inspect(const QByteArray &bytes)
{
    Info info;
    info.cmyk = jpeg_cmyk(bytes);
    info.lossless = webp_lossless(bytes);
    info.progressive = jpeg_progressive(bytes);
    png_chunks(bytes, info);
    // Only ever sets the field, so what png_chunks found is not undone.
    if (jfif_without_unit(bytes)) info.no_resolution = true;
    {
        // QBuffer wants a non-const array; the copy shares its data with the original, so it costs
        // little.
        QByteArray copy = bytes;
        QBuffer buf(&copy);
        buf.open(QIODevice::ReadOnly);
        QImageReader reader(&buf);
        // The reader gives 0 for formats without animation and -1 on an error; both count as one
        // frame.
        info.frames = std::max(reader.imageCount(), 1);
    }
    quiet_library();
    try {
        Exiv2::Image::AutoPtr img = Exiv2::ImageFactory::open(data_of(bytes), long(bytes.size()));
        if (!img.get()) return info;
        img->readMetadata();
        info.exif = telling_exif(img->exifData());
        const auto o = img->exifData().findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        // The count is tested first because an entry may exist without holding any value.
        if (o != img->exifData().end() && o->count() > 0) info.orientation = int(o->toLong());
        info.xmp = !img->xmpData().empty();
        info.iptc = !img->iptcData().empty();
        info.icc = img->iccProfileDefined();
    } catch (const std::exception &) {
        // A format the library does not know, or metadata it cannot read: nothing to keep.
    }
    return info;
}

// Maps an EXIF orientation to the turn that shows the picture upright. Values 5 to 8 swap width
// and height: with 6, stored pixels of 4000 x 3000 show as 3000 x 4000. 1 and values outside the
// range mean no change.
QImageIOHandler::Transformations transformation_of(int orientation)
{
    using H = QImageIOHandler;
    switch (orientation) {
    case 2: return H::TransformationMirror;
    case 3: return H::TransformationRotate180;
    case 4: return H::TransformationFlip;
    case 5: return H::TransformationFlipAndRotate90;
    case 6: return H::TransformationRotate90;
    case 7: return H::TransformationMirrorAndRotate90;
    case 8: return H::TransformationRotate270;
    default: return H::TransformationNone;
    }
}

// The values are positional and must follow the order of the members of Holds. Names are compared
// exactly, so "jpg" or "JPEG" gets the default answer at the end.
Holds holds(const QByteArray &format)
{
    if (format == "jpeg") return {true, true, true, true, false, false, true};
    if (format == "png") return {true, true, true, true, true, true, true};
    if (format == "webp") return {true, true, false, true, false, true, true};
    if (format == "tiff") return {false, false, false, true, true, true, false};
    if (format == "ico") return {false, false, false, false, false, true, false};
    return {};
}

bool is_metadata_text(const QString &key)
{
    // The first is a prefix because the kind of profile follows it, as in "Raw profile type exif";
    // the second has to match as a whole, in either case of letters.
    return key.startsWith(QLatin1String("Raw profile type"), Qt::CaseInsensitive)
           || key.compare(QLatin1String("XML:com.adobe.xmp"), Qt::CaseInsensitive) == 0;
}

// Returns `encoded` with the metadata of `source` written in; neither argument is changed.
// `picture` is the image as encoded and supplies the new size and thumbnail, and `icc` says
// whether the source's colour profile may go along. Failures of the library and lack of memory are
// thrown as FileError.
QByteArray carry(const QByteArray &source, const QByteArray &encoded, const QByteArray &format, const QImage &picture,
                 bool icc)
{
    quiet_library();
    try {
        Exiv2::Image::AutoPtr src = Exiv2::ImageFactory::open(data_of(source), long(source.size()));
        Exiv2::Image::AutoPtr dst = Exiv2::ImageFactory::open(data_of(encoded), long(encoded.size()));
        if (!src.get() || !dst.get()) throw FileError(QStringLiteral("그림 형식을 알 수 없습니다"));
        src->readMetadata();
        dst->readMetadata();  // what the image writer put there itself (a colour profile)
        const Holds to = holds(format);

        // A copy, so that the corrections below leave the source's own data alone.
        Exiv2::ExifData exif = src->exifData();
        if (to.exif && !exif.empty()) {
            // The pixels were turned upright when read, and may have been turned,
            // cut or scaled since.
            set_if_present(exif, "Exif.Image.Orientation", uint16_t(1));
            set_if_present(exif, "Exif.Thumbnail.Orientation", uint16_t(1));
            set_if_present(exif, "Exif.Photo.PixelXDimension", uint32_t(picture.width()));
            set_if_present(exif, "Exif.Photo.PixelYDimension", uint32_t(picture.height()));
            set_if_present(exif, "Exif.Image.ImageWidth", uint32_t(picture.width()));
            set_if_present(exif, "Exif.Image.ImageLength", uint32_t(picture.height()));
            // Works directly on `exif`, so the thumbnail has to be replaced before setExifData
            // hands the entries over.
            Exiv2::ExifThumb thumb(exif);
            if (thumb.copy().size_ > 0) {
                // The old thumbnail would still show what was cut away or turned.
                const QByteArray small = jpeg_thumbnail(picture);
                // Having no thumbnail is better than keeping one that shows the old picture.
                if (small.isEmpty()) thumb.erase();
                else thumb.setJpegThumbnail(data_of(small), long(small.size()));
            }
            dst->setExifData(exif);
        }
        Exiv2::XmpData xmp = src->xmpData();
        if (to.xmp && !xmp.empty()) {
            set_if_present(xmp, "Xmp.tiff.Orientation", "1");
            set_if_present(xmp, "Xmp.exif.PixelXDimension", std::to_string(picture.width()));
            set_if_present(xmp, "Xmp.exif.PixelYDimension", std::to_string(picture.height()));
            set_if_present(xmp, "Xmp.tiff.ImageWidth", std::to_string(picture.width()));
            set_if_present(xmp, "Xmp.tiff.ImageLength", std::to_string(picture.height()));
            dst->setXmpData(xmp);
        }
        if (to.iptc && !src->iptcData().empty()) dst->setIptcData(src->iptcData());
        // A profile already in the encoded picture takes precedence. This test relies on the
        // target's metadata having been read above.
        if (icc && to.icc && src->iccProfileDefined() && !dst->iccProfileDefined()) {
            // The profile is copied, so the source keeps its own; `false` leaves out the library's
            // check of it.
            Exiv2::DataBuf profile(src->iccProfile()->pData_, src->iccProfile()->size_);
            dst->setIccProfile(profile, false);
        }
        dst->writeMetadata();

        Exiv2::BasicIo &io = dst->io();
        if (io.open() != 0) throw FileError(QStringLiteral("메모리의 그림을 다시 읽지 못했습니다"));
        // Reading starts at the current position, so it goes back to the start to get the whole
        // picture.
        io.seek(0, Exiv2::BasicIo::beg);
        const Exiv2::DataBuf out = io.read(long(io.size()));
        io.close();
        if (out.size_ <= 0) throw FileError(QStringLiteral("메타데이터를 쓴 그림이 비었습니다"));
        // Copies the bytes, since the library's buffer is freed on return.
        return QByteArray(reinterpret_cast<const char *>(out.pData_), qsizetype(out.size_));
    } catch (const Exiv2::AnyError &e) {
        throw FileError(QString::fromStdString(e.what()));
    } catch (const std::bad_alloc &) {
        throw FileError(QStringLiteral("메모리가 부족합니다"));
    }
}

}  // namespace image_meta

#pragma GCC diagnostic pop
