/*
 * Collects what was cut from each source picture and writes it as JSON with a checksum for each
 * file. Calls build on the picture added last: AddPicture opens an entry, and AddFile and
 * AddLeftOut append to it. Save asks ToJson for the text, which reads every listed file back from
 * disk to hash it, so the files must be complete before then. One unreadable file stops the whole
 * manifest.
 */
#include "pieces/Manifest.h"

#include "base/AtomicFile.h"
#include "base/RegularFile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

void Manifest::AddPicture(const QString& path, int width, int height)
{
    m_pictures.append(Source { path, width, height, {} });
}

void Manifest::AddFile(const File& file)
{
    // Without a picture there is no source to attach the file to, and the call does nothing.
    if (!m_pictures.isEmpty())
        m_pictures.last().files.push_back(file);
}

QJsonArray Manifest::AdjustmentsJson(const std::vector<LayerAdjustment>& adjustments)
{
    QJsonArray list;
    // The list keeps the order of the adjustments, which matters for repeating them: a crop before
    // a turn is not the same as one after it.
    for (const LayerAdjustment& a : adjustments) {
        QJsonObject o;
        switch (a.kind) {
        case LayerAdjustment::Light:
            o.insert(QLatin1String("kind"), QLatin1String("light"));
            o.insert(QLatin1String("brightness"), a.brightness);
            o.insert(QLatin1String("contrast"), a.contrast);
            break;
        case LayerAdjustment::Mirror:
            o.insert(QLatin1String("kind"), QLatin1String("mirror"));
            break;
        case LayerAdjustment::Flip:
            o.insert(QLatin1String("kind"), QLatin1String("flip"));
            break;
        case LayerAdjustment::TurnRight:
            o.insert(QLatin1String("kind"), QLatin1String("turn-right"));
            break;
        case LayerAdjustment::TurnLeft:
            o.insert(QLatin1String("kind"), QLatin1String("turn-left"));
            break;
        case LayerAdjustment::FreeTurn:
            o.insert(QLatin1String("kind"), QLatin1String("turn"));
            o.insert(QLatin1String("angle"), double(a.angle));
            break;
        case LayerAdjustment::Crop:
            o.insert(QLatin1String("kind"), QLatin1String("crop"));
            o.insert(QLatin1String("rect"), QJsonArray { a.crop.left, a.crop.top, a.crop.Width(), a.crop.Height() });
            break;
        }
        list.append(o);
    }
    return list;
}

QString Manifest::Sha256(const QString& path, QString* error)
{
    QFile file;
    QString why;
    if (!RegularFile::Open(path, file, &why)) {
        *error = QCoreApplication::translate("Manifest", "无法读取 %1：%2").arg(path, why);
        return QString();
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The hash reads from the open file itself, so a large piece need not be held in memory as a
    // whole.
    if (!hash.addData(&file)) {
        *error = QCoreApplication::translate("Manifest", "无法读取 %1").arg(path);
        return QString();
    }
    return QString::fromLatin1(hash.result().toHex());
}

void Manifest::AddLeftOut(const Rect& rect)
{
    // Empty rectangles are dropped, as they cover no part of the picture.
    if (!m_pictures.isEmpty() && !rect.IsRectEmpty())
        m_pictures.last().leftOut.push_back(rect);
}

QByteArray Manifest::ToJson(const QString& folder, QString* error) const
{
    const QDir base(folder);
    QJsonArray pictures;
    for (const Source& s : m_pictures) {
        QJsonArray files;
        for (const File& f : s.files) {
            const QString sha = Sha256(f.path, error);
            // A finished hash is 64 hex digits, so an empty string can only mean failure, and
            // Sha256 has already put the reason in *error.
            if (sha.isEmpty())
                return QByteArray();
            QJsonObject o;
            // The path is made absolute first, so a relative one is resolved from the current
            // directory and not from folder. With folder /out, the file /out/a/a_0.jpg is listed
            // as a/a_0.jpg.
            o.insert(QLatin1String("name"), QDir::cleanPath(base.relativeFilePath(QFileInfo(f.path).absoluteFilePath())));
            o.insert(QLatin1String("rect"), QJsonArray { f.rect.left, f.rect.top, f.rect.Width(), f.rect.Height() });
            o.insert(QLatin1String("size"), QJsonArray { f.size.width(), f.size.height() });
            // Row and column count from 1 and are written as a pair or not at all.
            if (f.row > 0 && f.column > 0) {
                o.insert(QLatin1String("row"), f.row);
                o.insert(QLatin1String("column"), f.column);
            }
            if (!f.pages.empty()) {
                QJsonArray pages;
                for (const Rect& r : f.pages)
                    pages.append(QJsonArray { r.left, r.top, r.Width(), r.Height() });
                o.insert(QLatin1String("pages"), pages);
            }
            if (f.scale > 0)
                o.insert(QLatin1String("scale"), f.scale);
            // Level 0 is a real level and is written; -1 stands for none. For scale above, 0 plays
            // that part.
            if (f.level >= 0)
                o.insert(QLatin1String("level"), f.level);
            if (f.copied)
                o.insert(QLatin1String("copied"), *f.copied);
            if (f.overlap)
                o.insert(QLatin1String("overlap"), QJsonArray { f.overlap->x(), f.overlap->y() });
            if (!f.frame.IsRectEmpty())
                o.insert(QLatin1String("frame"), QJsonArray { f.frame.left, f.frame.top, f.frame.Width(), f.frame.Height() });
            if (!f.untrimmed.IsRectEmpty()) {
                // The offset is measured from what the file shows, which is frame for a padded
                // piece and rect otherwise. With untrimmed at (100, 50) and the shown part at
                // (112, 57) it is [12, 7].
                const Rect& shown = f.frame.IsRectEmpty() ? f.rect : f.frame;
                o.insert(QLatin1String("untrimmed"), QJsonArray { f.untrimmed.left, f.untrimmed.top, f.untrimmed.Width(), f.untrimmed.Height() });
                o.insert(QLatin1String("offset"), QJsonArray { shown.left - f.untrimmed.left, shown.top - f.untrimmed.top });
            }
            // Written even when the list is empty, unlike the optional keys around it.
            o.insert(QLatin1String("adjustments"), AdjustmentsJson(f.adjustments));
            o.insert(QLatin1String("sha256"), sha);
            if (!f.layer.isEmpty())
                o.insert(QLatin1String("layer"), f.layer);
            files.append(o);
        }
        QJsonObject source;
        source.insert(QLatin1String("name"), QFileInfo(s.path).fileName());
        source.insert(QLatin1String("width"), s.width);
        source.insert(QLatin1String("height"), s.height);
        QJsonObject picture { { QLatin1String("source"), source }, { QLatin1String("files"), files } };
        if (!s.leftOut.empty()) {
            QJsonArray left;
            for (const Rect& r : s.leftOut)
                left.append(QJsonArray { r.left, r.top, r.Width(), r.Height() });
            picture.insert(QLatin1String("left"), left);
        }
        pictures.append(picture);
    }
    return QJsonDocument(QJsonObject { { QLatin1String("pictures"), pictures } }).toJson(QJsonDocument::Indented);
}

bool Manifest::Save(const QString& path, QString* error) const
{
    // Names are taken from the folder the manifest goes into, so the folder can be moved together
    // with its pieces.
    const QByteArray json = ToJson(QFileInfo(path).absolutePath(), error);
    // Empty means only that a file could not be read, with *error already set: a manifest without
    // pictures still gives an object with an empty "pictures" list. Nothing has been written at
    // path by then.
    if (json.isEmpty())
        return false;
    QString reason;
    if (AtomicFile::Write(path, json, &reason))
        return true;
    *error = QCoreApplication::translate("Manifest", "无法写入 %1：%2").arg(path, reason);
    return false;
}
