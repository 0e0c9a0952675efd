#pragma once

#include "base/Rect.h"

#include <QImage>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>

class QIODevice;
class QPainter;
class QRect;
class PagedPixels;
struct PictureMetadata;
struct PieceFormat;

// The picture type every part of the program works on: a value type whose
// copies are independent as seen from outside (QImage shares pixels until a
// copy is written, so keeping a backup costs nothing until it diverges).
//
// Colour pictures live as QImage::Format_RGB32, grayscale JPEGs and BMPs
// with a palette of grays as QImage::Format_Grayscale8; pictures with
// transparency as QImage::Format_ARGB32 (not premultiplied). Loaded 16-bit
// PNG and TIFF pictures stay 16-bit (Format_Grayscale16, RGBX64, RGBA64)
// until ToEightBits(). An empty picture is invalid and 0 x 0.
class Picture {
public:
    Picture() = default;
    explicit Picture(QImage image);
    // Pixels decoded from a file elsewhere, with what the file said: the
    // picture counts as loaded, as after Load.
    Picture(QImage image, const PictureMetadata& metadata);
    // A picture whose pixels are not in memory (a joined strip, see
    // StripPixels): valid, sized, drawn and cropped as any other. Its crops
    // are parts of the same pixels, not copies; the pixel operations, the
    // encodings and writable access to Image() read a part's pixels into
    // memory first (Realise), and const Image() is null until then.
    explicit Picture(std::shared_ptr<const PagedPixels> paged);

    // Loads a BMP ("BM") or JPEG (FF D8 FF) file, recognised by its content.
    // On failure the picture is empty and LastError() says why, in words a
    // user can read. Never allocates more than the file can back with data,
    // and refuses ("图片太大") a picture that would not fit in the memory
    // the system leaves this process; no memory while loading is a failure
    // like any other. Only regular files are read (a FIFO never blocks).
    //
    // JPEG: grayscale files stay Format_Grayscale8, everything else (YCbCr,
    // RGB, CMYK/YCCK by a plain conversion) becomes Format_RGB32;
    // progressive files open; the EXIF orientation tag is applied so the
    // picture is upright as the camera meant it. A truncated or corrupt
    // stream fails (no half-grey picture). BMP: 1/4/8/16/24/32 bits, RLE,
    // top-down; Format_Grayscale8 for a palette of grays, else
    // Format_RGB32. PNG, TIFF and WebP: as RowSource reads them, alpha and
    // depth kept, turned upright by a TIFF's orientation tag; page picks a
    // TIFF's page. Anything else fails with a reason.
    bool Load(const QString& path, int page = 0);
    // The same from bytes in memory (the format again recognised from them).
    bool LoadData(const QByteArray& data);
    const QString& LastError() const { return m_lastError; }
    // What the user should know about the last load beyond its success
    // (only the first frame of an animation, one page of several); empty
    // for most files.
    const QString& LoadNote() const { return m_loadNote; }
    // Turns 16-bit pixels into 8-bit ones, rounded once (the window's
    // adjustments and drawing work on 8 bits); false with LastError() when
    // memory is short, the picture then unchanged.
    bool ToEightBits();

    bool IsValid() const { return !m_image.isNull() || m_strip; }
    int GetWidth() const;
    int GetHeight() const;
    // The pixels not in memory, or null for a picture in memory, and the
    // part of them this picture shows.
    const std::shared_ptr<const PagedPixels>& Paged() const { return m_strip; }
    const Rect& PagedPart() const { return m_part; }
    // Reads the pixels of a picture not in memory into memory (it is then
    // a picture like any other); false with LastError() when they cannot
    // be read. True at once for a picture in memory.
    bool Realise();
    void Destroy();

    // Copies the pixels inside rect (image pixels, exclusive right/bottom),
    // clipped to the picture, into *out (of a picture not in memory, the
    // part of it, still not in memory). A rect that misses the picture
    // leaves *out empty and returns false.
    bool Crop(const Rect& rect, Picture* out) const;

    // Baseline JFIF, quality 90, 4:2:0 for colour, one component for gray.
    // Written through an AtomicFile: the target is replaced only by a
    // complete file. An existing target that is not writable is left alone
    // and the call fails. error receives the reason.
    bool Save(const QString& path, QString* error = nullptr) const;
    // The same encoding written to an open device.
    bool WriteJpeg(QIODevice& device, QString* error = nullptr) const;
    // The same encoding into memory.
    bool EncodeJpeg(QByteArray* out, QString* error = nullptr) const;
    // Any piece format into memory. Both encodings carry the source's
    // profile and density (and EXIF when the format keeps it).
    bool Encode(const PieceFormat& format, QByteArray* out, QString* error = nullptr) const;

    // What the file said beyond its pixels (null for pictures not loaded
    // from a file). Crops share it.
    const std::shared_ptr<const PictureMetadata>& Metadata() const { return m_metadata; }
    // True while the pixels are exactly as decoded from the file: Load sets
    // it, Crop passes it on, every pixel operation (and any writable access
    // to Image()) clears it. Origin() is then where the pixels lie in the
    // loaded picture, as shown.
    bool IsAsLoaded() const { return m_asLoaded; }
    QPoint Origin() const { return m_origin; }

    // The pixel operations either succeed or leave the picture exactly as it
    // was and return false with LastError() saying why (no memory).
    //
    // Per-channel table: out = clamp(trunc((v-128)*c + brightness+128)),
    // c = (100+contrast)/100 in single precision. Alpha is untouched.
    // 16-bit pixels keep their depth through all of these (the same rules
    // at 16 bits: LightTable::ApplyDeep, FreeRotation::TurnDeepPart).
    bool Light(int brightness, int contrast);
    bool Mirror();
    bool Flip();
    bool RotateLeft();
    bool RotateRight();
    // Free angle in degrees, positive = clockwise, bilinear, bounding-box
    // result with white corners; near-right angles are done losslessly.
    bool Rotate2(float angle);

    // Draws the whole picture (W x H) stretched into target, nearest
    // neighbour, without smoothing. Canvas pixel (cx, cy) inside target shows
    // source pixel
    //     sx = floor((cx - target.x()) * W / target.width())
    //     sy = floor((cy - target.y()) * H / target.height())
    // computed exactly in 64-bit integers. Only the part of target that the
    // painter's clip and device let through is computed and drawn, so time
    // and memory follow the visible area, not the zoomed size. The painter
    // may be translated by whole pixels; under any other transform the
    // picture is handed to QPainter as a whole (Qt's own mapping then).
    void Draw(QPainter& painter, const QRect& target) const;

    const QImage& Image() const { return m_image; }
    // Writable pixels: a picture not in memory is read first; when that
    // fails it is one no more (empty until the caller writes pixels), so
    // what is written is what it shows and saves.
    QImage& Image()
    {
        m_asLoaded = false; // the caller may change the pixels
        if (m_strip && !Realise()) {
            m_strip.reset();
            m_part = Rect();
        }
        return m_image;
    }

private:
    void SetLoaded(const PictureMetadata& metadata);
    bool EncodeTo(const PieceFormat& format, QIODevice* device, QString* error) const;
    bool Fail(const char* what);
    bool ChangeInPlace(const char* what, const std::function<bool(QImage&)>& change);
    bool ChangeInto(const char* what, const std::function<QImage(const QImage&)>& make);

    QImage m_image;
    std::shared_ptr<const PagedPixels> m_strip;
    Rect m_part;
    QString m_lastError;
    QString m_loadNote;
    std::shared_ptr<const PictureMetadata> m_metadata;
    QPoint m_origin;
    bool m_asLoaded = false;
};
