#pragma once

#include "base/Rect.h"

#include <QImage>
#include <QSizeF>
#include <QString>

#include <atomic>
#include <functional>
#include <vector>

struct PictureMetadata;

// A picture printed over as many sheets as it needs, as one PDF: the first
// page shows the whole picture with the sheets drawn over it and numbered,
// then one page per sheet, row after row, each holding its part of the
// picture at the print size. Neighbouring sheets share the overlap (to
// glue or tape them), and with marks each sheet gets crop marks at the
// corners of its part, registration marks (a circle and cross) in the
// middle of each side, and a line saying which sheet it is.
//
// The picture is read once for the overview and once for the sheets, from
// top to bottom; what is held is one row of sheets.
class PrintTiles {
public:
    enum class Paper { A4, A3, Letter };
    struct Settings {
        Paper paper = Paper::A4;
        bool landscape = false;
        double overlapMm = 0;
        double marginMm = 10; // no printing there but the marks
        bool marks = false;
        double dpi = 0; // picture pixels per inch on paper; 0: the picture's own, else 150
        Rect part; // the part of the picture printed; empty: all of it
    };
    struct Sheet {
        int row = 0;
        int column = 0;
        Rect rect; // in picture pixels
    };
    struct Result {
        bool ok = false;
        QString error;
        int pages = 0; // the overview included
        std::vector<Sheet> sheets;
    };

    // Rows of the picture from the top: fills count rows at dest, returns
    // how many it gave (fewer: damaged, *error says how). Called for two
    // passes; reset() starts again at the top.
    struct Source {
        int width = 0;
        int height = 0;
        bool gray = false;
        std::function<int(uchar* dest, qsizetype stride, int count)> read;
        std::function<bool(QString* error)> reset;
        QString error;
    };

    // The paper's size in millimetres, turned for landscape.
    static QSizeF PaperMm(const Settings& settings);
    // The DPI a picture prints at: the settings', else its own, else 150.
    static double DpiOf(const Settings& settings, const PictureMetadata* metadata);
    // The sheets a part of width x height pixels takes at dpi.
    static std::vector<Sheet> Layout(const Settings& settings, const Rect& part, double dpi);

    void SetCancel(const std::atomic<bool>* cancel) { m_cancel = cancel; }

    // Writes the PDF at path (whole or not at all).
    Result WriteFile(const QString& picture, const Settings& settings, const QString& path);
    Result WriteImage(const QImage& image, double dpi, const Settings& settings, const QString& path);

private:
    Result Write(Source& source, double dpi, const Settings& settings, const QString& path, const QString& title);
    const std::atomic<bool>* m_cancel = nullptr;
};
