// Provisional implementation on Qt's readers and writers; the TurboJPEG-based
// one replaces it.
#include "image/Picture.h"

#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QTransform>

#include "image/FreeRotation.h"
#include "image/LightTable.h"

Picture::Picture(QImage image) : m_image(std::move(image)) {}

bool Picture::Load(const QString& path)
{
    QImageReader::setAllocationLimit(0);
    QImageReader reader(path);
    m_image = reader.read();
    if (m_image.isNull()) {
        m_lastError = reader.errorString();
        return false;
    }
    if (m_image.format() != QImage::Format_Grayscale8)
        m_image = m_image.convertToFormat(QImage::Format_RGB32);
    m_lastError.clear();
    return true;
}

void Picture::Destroy() { m_image = QImage(); }

bool Picture::Crop(const Rect& rect, Picture* out) const
{
    const QRect r = rect.toQRect().intersected(m_image.rect());
    if (r.isEmpty()) {
        out->m_image = QImage();
        return false;
    }
    out->m_image = m_image.copy(r);
    return true;
}

bool Picture::Save(const QString& path, QString* error) const
{
    QImageWriter w(path, "jpeg");
    w.setQuality(90);
    if (!w.write(m_image)) {
        if (error) *error = w.errorString();
        return false;
    }
    return true;
}

bool Picture::EncodeJpeg(QByteArray*, QString*) const { return false; }
bool Picture::Light(int brightness, int contrast)
{
    if (!IsValid())
        return false;
    LightTable(brightness, contrast).Apply(m_image);
    return true;
}
bool Picture::Mirror() { m_image = m_image.mirrored(true, false); return IsValid(); }
bool Picture::Flip() { m_image = m_image.mirrored(false, true); return IsValid(); }
bool Picture::RotateLeft() { m_image = m_image.transformed(QTransform().rotate(-90)); return IsValid(); }
bool Picture::RotateRight() { m_image = m_image.transformed(QTransform().rotate(90)); return IsValid(); }
bool Picture::Rotate2(float angle)
{
    if (!IsValid())
        return false;
    m_image = FreeRotation::Rotate(m_image, angle);
    return IsValid();
}
void Picture::Draw(QPainter& p, const QRect& target) const { p.drawImage(target, m_image); }
